#include "batch_output.h"
#include "cli_support.h"
#include "commands.h"
#include "CommPortDriver.h"
#include "encode_options.h"
#include "p03_errors.h"
#include "quit_on_signal.h"
#include "receive_logic.h"

#include <QCoreApplication>
#include <QSerialPortInfo>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace p03::cli {

namespace {

void addPortOption(QCommandLineParser& parser)
{
    parser.addOption({"port",
                      "Serial device: a path such as /dev/ttyUSB0 or a pty of a virtual cable; "
                      "\\\\.\\COMn means /dev/ttyS(n-1).",
                      "DEVICE"});
}

// --port is required: the programs' default port is the console on many Linux machines, and
// a command-line tool should not write frames there by surprise.
std::optional<QString> portOption(const QCommandLineParser& parser, const QString& command)
{
    const QString port = parser.value("port");
    if (port.isEmpty()) {
        printError(command, "--port DEVICE is needed (see: p03 " + command + " --help)");
        return std::nullopt;
    }
    return port;
}

// A whole number from min up, or nothing after reporting the usage error.
std::optional<qint64> wholeNumber(const QCommandLineParser& parser, const QString& command,
                                  const QString& name, qint64 fallback, qint64 min, qint64 max)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const qint64 n = parser.value(name).toLongLong(&ok);
    if (!ok || n < min || n > max) {
        printError(command, QStringLiteral("--%1 must be a whole number from %2 to %3, not '%4'")
                                .arg(name)
                                .arg(min)
                                .arg(max)
                                .arg(parser.value(name)));
        return std::nullopt;
    }
    return n;
}

// Exit status of a command that runs in the event loop: set once, then the loop ends.
struct Outcome {
    int status = kExitOk;
    bool done = false;
    void finish(int s)
    {
        if (done)
            return;
        done = true;
        status = s;
        QCoreApplication::exit(s);
    }
};

void watchSignals(QuitOnSignal& quit, const std::function<void()>& onQuit)
{
    QObject::connect(&quit, &QuitOnSignal::quitRequested, &quit, onQuit);
#ifndef Q_OS_UNIX
    auto* timer = new QTimer(&quit);
    QObject::connect(timer, &QTimer::timeout, &quit, [onQuit] {
        if (QuitOnSignal::requested())
            onQuit();
    });
    timer->start(200);
#endif
}

// What went wrong with the port, in this tool's words: the device, then why.
QString portFailure(const CommPortDriver& port, qint64 frameSize = 0)
{
    QString why;
    switch (port.error()) {
    case CommPortDriver::NoError:
        why = QStringLiteral("no error");
        break;
    case CommPortDriver::DeviceNotFoundError:
        why = QStringLiteral("no such device");
        break;
    case CommPortDriver::PermissionError:
        why = QStringLiteral("permission denied (is the user in the 'dialout' group?)");
        break;
    case CommPortDriver::DeviceBusyError:
        why = QStringLiteral("device is busy (another program has it open)");
        break;
    case CommPortDriver::NotSerialDeviceError:
        why = QStringLiteral("not a serial device (%1)").arg(port.errorString());
        break;
    case CommPortDriver::OpenError:
    case CommPortDriver::WriteError:
        why = port.errorString();
        break;
    case CommPortDriver::NotOpenError:
        why = QStringLiteral("the port is not open");
        break;
    case CommPortDriver::WriteTimeoutError:
        why = QStringLiteral("the device accepted nothing for %1 ms; %2 of %3 bytes were not sent")
                  .arg(port.OutputTimeout())
                  .arg(port.unsentBytes())
                  .arg(frameSize);
        break;
    case CommPortDriver::DeviceLostError:
        why = QStringLiteral("the device went away (%1); the port was closed").arg(port.errorString());
        break;
    }
    return CommPortDriver::devicePath(port.PortName()) + QStringLiteral(": ") + why;
}

}  // namespace

int runSend(const QStringList& args)
{
    QCommandLineParser parser;
    addPortOption(parser);
    addEncodeOptions(parser);
    parser.addOption({"count", "Frames to send (default 1); 0 sends until interrupted.", "N"});
    parser.addOption({"interval", "Milliseconds between frames (default 100); 0 sends back to back.",
                      "MS"});
    parser.addOption({"verbose", "Report on standard error how many frames were sent."});
    if (auto status = parseArguments(parser, args, "send",
                                     "Writes P03 frames built from the options to a serial port "
                                     "(4800 baud, 8 data bits, even parity, 2 stop bits)."))
        return *status;
    const auto port = portOption(parser, "send");
    const auto count = wholeNumber(parser, "send", "count", 1, 0, 0x7FFFFFFF);
    const auto interval = wholeNumber(parser, "send", "interval", 100, 0, 86400000);
    if (!port || !count || !interval)
        return kExitUsage;
    EncodeOptions options;
    QString error;
    if (!readEncodeOptions(parser, options, error)) {
        printError("send", error);
        return kExitUsage;
    }
    QByteArray frame;
    try {
        const std::string bytes = buildFrame(options);
        frame = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    } catch (const ConvertError& e) {
        printError("send", QString::fromLatin1(e.what()));
        return kExitFailure;
    }

    CommPortDriver cpDrv;
    cpDrv.setPortName(*port);
    if (!cpDrv.OpenPort()) {
        printError("send", portFailure(cpDrv));
        return kExitFailure;
    }

    Outcome outcome;
    qint64 sent = 0;
    QTimer next;
    next.setSingleShot(true);
    QObject::connect(&cpDrv, &CommPortDriver::PortLost, &cpDrv, [&] {
        printError("send", portFailure(cpDrv));
        outcome.finish(kExitFailure);
    });
    QObject::connect(&next, &QTimer::timeout, &cpDrv, [&] {
        if (outcome.done)
            return;
        if (!cpDrv.SendText(frame)) {
            // A loss found by the send itself has already been reported through PortLost.
            if (!outcome.done)
                printError("send", portFailure(cpDrv, frame.size()));
            outcome.finish(kExitFailure);
            return;
        }
        ++sent;
        if (*count != 0 && sent >= *count) {
            outcome.finish(kExitOk);
            return;
        }
        next.start(static_cast<int>(*interval));
    });
    QuitOnSignal quit;
    watchSignals(quit, [&] { outcome.finish(kExitOk); });

    next.start(0);
    QCoreApplication::exec();
    cpDrv.ClosePort();
    if (parser.isSet("verbose"))
        std::fprintf(stderr, "p03 send: %lld frames sent\n", static_cast<long long>(sent));
    return outcome.status;
}

int runListen(const QStringList& args)
{
    QCommandLineParser parser;
    addPortOption(parser);
    parser.addOption({"json", "One JSON object per batch and line."});
    parser.addOption({"decimal", "Decimal separator of the formatted weight (default: the locale's).",
                      "SEP"});
    parser.addOption({"count", "Stop after N batches (default 0: until interrupted).", "N"});
    parser.addOption({"timeout",
                      "Fail (exit 1) when no batch arrives for S seconds (default: wait for ever).",
                      "S"});
    if (auto status = parseArguments(
            parser, args, "listen",
            "Reads a serial port as the reader does (4800 baud, 8 data bits, even parity, 2 stop "
            "bits) and prints every batch as 'p03 decode' does."))
        return *status;
    const auto port = portOption(parser, "listen");
    const auto count = wholeNumber(parser, "listen", "count", 0, 0, 0x7FFFFFFF);
    const auto separator = decimalSeparator(parser, "listen");
    if (!port || !count || !separator)
        return kExitUsage;
    double timeoutSeconds = 0;
    if (parser.isSet("timeout")) {
        bool ok = false;
        timeoutSeconds = parser.value("timeout").toDouble(&ok);
        if (!ok || !std::isfinite(timeoutSeconds) || timeoutSeconds <= 0 || timeoutSeconds > 2e6) {
            printError("listen", "--timeout must be a number of seconds above 0, not '"
                                     + parser.value("timeout") + "'");
            return kExitUsage;
        }
    }

    CommPortDriver cpDrv;
    cpDrv.setPortName(*port);
    // Each batch is printed as soon as its bytes are in, not at the next tick of a poll.
    cpDrv.setDeliveryMode(CommPortDriver::Delivery::OnArrival);
    if (!cpDrv.OpenPort()) {
        printError("listen", portFailure(cpDrv));
        return kExitFailure;
    }

    Outcome outcome;
    const bool json = parser.isSet("json");
    bool anyFailed = false;
    qint64 batches = 0;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    const int timeoutMs = static_cast<int>(std::ceil(timeoutSeconds * 1000));
    ReceiveLogic logic(*separator);
    const auto print = [&](const DecodedBatch& batch) {
        if (outcome.done)
            return;  // a delivery may complete more batches than were asked for
        anyFailed = anyFailed || batch.error.has_value();
        writeStdout(json ? formatBatchJson(batch) : formatBatchPlain(batch));
        ++batches;
        if (timeoutMs > 0)
            silence.start(timeoutMs);
        if (*count != 0 && batches >= *count)
            outcome.finish(anyFailed ? kExitFailure : kExitOk);
    };
    QObject::connect(&cpDrv, &CommPortDriver::ReceiveData, &cpDrv,
                     [&](const char* DataPtr, quint32 DataSize) {
                         if (!outcome.done)
                             logic.receive(DataPtr, DataSize, print);
                     });
    QObject::connect(&cpDrv, &CommPortDriver::PortLost, &cpDrv, [&] {
        printError("listen", portFailure(cpDrv));
        outcome.finish(kExitFailure);
    });
    QObject::connect(&silence, &QTimer::timeout, &cpDrv, [&] {
        printError("listen", QStringLiteral("no frame arrived on %1 for %2 s")
                                 .arg(CommPortDriver::devicePath(*port), parser.value("timeout")));
        outcome.finish(kExitFailure);
    });
    QuitOnSignal quit;
    watchSignals(quit, [&] { outcome.finish(anyFailed ? kExitFailure : kExitOk); });

    if (timeoutMs > 0)
        silence.start(timeoutMs);
    QCoreApplication::exec();
    cpDrv.ClosePort();
    return outcome.status;
}

int runPorts(const QStringList& args)
{
    QCommandLineParser parser;
    if (auto status = parseArguments(parser, args, "ports",
                                     "Lists the serial ports this system reports, one per line with "
                                     "its description. Virtual ports (ptys) are not listed."))
        return *status;
    const auto ports = QSerialPortInfo::availablePorts();
    if (ports.isEmpty()) {
        std::fputs("no serial ports found (ptys of a virtual cable are not listed: give them to "
                   "--port by path)\n",
                   stdout);
        return kExitOk;
    }
    for (const QSerialPortInfo& info : ports) {
        const QString description = info.description().isEmpty() ? QStringLiteral("(no description)")
                                                                 : info.description();
        std::printf("%s\t%s\n", qPrintable(info.systemLocation()), qPrintable(description));
    }
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace p03::cli
