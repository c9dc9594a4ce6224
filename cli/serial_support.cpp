#include "serial_support.h"

#include "cli_support.h"
#include "port_reasons.h"
#include "quit_on_signal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

namespace p03::cli {

void Outcome::finish(int s)
{
    // The first status wins: a failure reported later cannot replace it.
    if (done)
        return;
    done = true;
    status = s;
    // exit() has no effect before exec() has started, so a caller that may finish early must test
    // done before entering the loop.
    QCoreApplication::exit(s);
}

void watchSignals(QuitOnSignal& quit, const std::function<void()>& onQuit)
{
    QObject::connect(&quit, &QuitOnSignal::quitRequested, &quit, onQuit);
#ifndef Q_OS_UNIX
    // Without the Unix signal pipe nothing wakes the loop, so the request is polled five times a
    // second. The timer is not stopped after a request, so onQuit must bear being called again.
    auto* timer = new QTimer(&quit);
    QObject::connect(timer, &QTimer::timeout, &quit, [onQuit] {
        if (QuitOnSignal::requested())
            onQuit();
    });
    timer->start(200);
#endif
}

QString portFailure(const CommPortDriver& port, qint64 frameSize)
{
    return CommPortDriver::devicePath(port.PortName()) + QStringLiteral(": ")
           + failureReason(LinkFailure::of(port, frameSize), Language::English, Detail::Detailed);
}

bool openPort(CommPortDriver& cpDrv, const QString& command, const QString& port, const LineSettings& line)
{
    cpDrv.setPortName(port);
    cpDrv.setLine(line);
    if (cpDrv.OpenPort())
        return true;
    printError(command, portFailure(cpDrv));
    return false;
}

void endWhenLost(CommPortDriver& cpDrv, const QString& command, Outcome& outcome)
{
    // The driver is also the context object, so the connection goes with it; outcome is held by
    // reference.
    QObject::connect(&cpDrv, &CommPortDriver::PortLost, &cpDrv, [&cpDrv, command, &outcome] {
        printError(command, portFailure(cpDrv));
        outcome.finish(kExitFailure);
    });
}

bool sendOrEnd(CommPortDriver& cpDrv, const QString& command, const QByteArray& bytes, Outcome& outcome,
               std::optional<qsizetype> wrongParity)
{
    if (wrongParity ? cpDrv.SendWithWrongParity(bytes, *wrongParity) : cpDrv.SendText(bytes))
        return true;
    // A loss found by the send itself has already been reported through PortLost.
    if (!outcome.done)
        printError(command, portFailure(cpDrv, bytes.size()));
    outcome.finish(kExitFailure);
    return false;
}

QString faultNames()
{
    QStringList names;
    for (const char* name : kFaultNames)
        names << QString::fromLatin1(name);
    return names.join(", ");
}

std::optional<QString> readFaultSet(const QCommandLineParser& parser, bool checksum, FaultSet& faults)
{
    if (parser.isSet("fault")) {
        std::string badName;
        const auto set = FaultSet::parse(parser.value("fault").toStdString(), badName);
        if (!set)
            return "--fault takes one or more of " + faultNames() + ", not " + quoted(QString::fromStdString(badName));
        faults = *set;
    }
    if (faults.has(FaultKind::Checksum) && !checksum)
        return QStringLiteral("--fault checksum needs --checksum: the frame has no checksum byte to spoil");
    return std::nullopt;
}

QString noParityBitAt(bool tcp)
{
    return tcp ? QStringLiteral("which carries bytes, not a serial line's bits: a wrong parity bit needs a real "
                                "serial port")
               : QStringLiteral("which keeps no parity bit to get wrong: a wrong parity bit needs a real serial port");
}

std::optional<QString> parityFaultRefusal(const LineSettings& line)
{
    if (line.parity != LineParity::None)
        return std::nullopt;
    return QStringLiteral("--fault parity: the line has no parity bit (--line %1): give one that has (8E2, 7E1)")
        .arg(QString::fromStdString(line.framingName()));
}

std::optional<QString> parityFaultRefusal(const QString& port)
{
    if (!CommPortDriver::isVirtualCable(port))
        return std::nullopt;
    return "--fault parity: " + shownPath(port) + " is a pseudo-terminal, " + noParityBitAt(false);
}

std::optional<QString> eighthBitCause(const std::string& frame, const EncodeOptions& options,
                                      const LineSettings& line)
{
    if (line.dataBits > 7)
        return std::nullopt;
    const QString onLine = QStringLiteral("which a 7-bit line (--line %1) cannot carry")
                               .arg(QString::fromStdString(line.framingName()));
    const char* const parityOptions[] = {"--swa-parity", "--swb-parity", "--swc-parity"};
    const char* const words[] = {"SWA", "SWB", "SWC"};
    // The status words start at frame[1], after the first byte: i = 1 is SWA and takes entry 0 of
    // both tables. The size test covers frames that end earlier.
    for (std::size_t i = 1; i <= kStatusCount && i < frame.size(); ++i) {
        // Plain char may be signed, and 0x8D would then compare as negative and pass; hence the
        // cast.
        if (static_cast<unsigned char>(frame[i]) > 127)
            return QStringLiteral("%1 sets bit 7 of %2, %3").arg(parityOptions[i - 1], words[i - 1], onLine);
    }
    // back() needs a frame that is not empty. With the checksum option a last byte of 200 is
    // refused and 100 passes; without it the last byte is not judged.
    const auto last = static_cast<unsigned char>(frame.back());
    if (options.frame.checksum && last > 127)
        return QStringLiteral("--checksum: the classic checksum of this frame is %1, above 127, %2 "
                              "(the standard dialect's checksum has 7 bits)")
            .arg(last)
            .arg(onLine);
    return std::nullopt;
}

}  // namespace p03::cli
