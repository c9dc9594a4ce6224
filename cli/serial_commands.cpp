/*
 * Runs the send, listen, replay and ports commands, each from its argument list to its exit
 * status. The first three work alike: they check options and input, take over the quit signals,
 * open the port, connect lambdas to timers and port signals, and then run the event loop. Those
 * lambdas share the command's local variables by reference, so the locals have to live until the
 * loop has returned. Whichever handler first calls Outcome::finish decides the status and ends the
 * loop. The ports command needs no loop and just prints a list.
 */
#include "batch_output.h"
#include "capture_format.h"
#include "cli_support.h"
#include "commands.h"
#include "CommPortDriver.h"
#include "dialect_reader.h"
#include "encode_options.h"
#include "p03_errors.h"
#include "quit_on_signal.h"
#include "send_faults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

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
    // value() is empty both for a missing --port and for an empty one, so the two get the same
    // message.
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
    // The fallback is not checked against min and max; the caller has to pass one that makes
    // sense.
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    // ok turns false for text such as 1.5 or abc and for a number too big for 64 bits, so the
    // range test only counts for a number that was really read.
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

// A number, fractions allowed, that accept() takes, or nothing after reporting what it must be.
std::optional<double> numberOption(const QCommandLineParser& parser, const QString& command, const QString& name,
                                   double fallback, bool (*accept)(double), const QString& mustBe)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const double n = parser.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(n) || !accept(n)) {
        printError(command, QStringLiteral("--%1 must be %2, not '%3'").arg(name, mustBe, parser.value(name)));
        return std::nullopt;
    }
    return n;
}

// Exit status of a command that runs in the event loop: set once, then the loop ends.
struct Outcome {
    int status = kExitOk;
    // Handlers look at this first, because an event may still be delivered after the end was
    // decided.
    bool done = false;
    void finish(int s)
    {
        // The first call wins: after a lost port has set kExitFailure, a later signal cannot turn
        // the status into kExitOk.
        if (done)
            return;
        done = true;
        status = s;
        // exit() has no effect while no event loop runs, so finish() must be called from inside
        // exec(). That is why send and replay start their work with a zero timer instead of a
        // direct call.
        QCoreApplication::exit(s);
    }
};

void watchSignals(QuitOnSignal& quit, const std::function<void()>& onQuit)
{
    // The handler runs from the event loop and may run more than once, so onQuit has to stand
    // being repeated. With quit as the context, the connection ends when quit is destroyed.
    QObject::connect(&quit, &QuitOnSignal::quitRequested, &quit, onQuit);
#ifndef Q_OS_UNIX
    // Here the flag is polled five times a second, so a request can take up to about 200 ms to be
    // noticed.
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
    // The one case that uses frameSize, which is why only sendOrEnd passes it. A write of 20 bytes
    // with 12 left over reads "12 of 20 bytes were not sent".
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

// The line settings go to the port before it opens.
void applyLine(CommPortDriver& port, const LineSettings& line)
{
    port.setBaudRateValue(line.baudRate);
    // The cast works because the QSerialPort enumerators have the number of bits as their value:
    // Data7 is 7 and Data8 is 8.
    port.setDataBits(static_cast<QSerialPort::DataBits>(line.dataBits));
    port.setParity(line.parity == LineParity::Even  ? QSerialPort::EvenParity
                   : line.parity == LineParity::Odd ? QSerialPort::OddParity
                                                    : QSerialPort::NoParity);
    // Anything other than 2 gives one stop bit, just as any parity other than even or odd gives
    // none above.
    port.setStopBits(line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
}

// Opens the port with the line's settings; false once it has said why the port cannot be used.
bool openPort(CommPortDriver& cpDrv, const QString& command, const QString& port, const LineSettings& line)
{
    cpDrv.setPortName(port);
    applyLine(cpDrv, line);
    if (cpDrv.OpenPort())
        return true;
    printError(command, portFailure(cpDrv));
    return false;
}

// A port that goes away ends the command, with the reason.
void endWhenLost(CommPortDriver& cpDrv, const QString& command, Outcome& outcome)
{
    // The command name is copied because the lambda outlives this call. The outcome is only
    // referred to, so it must still exist whenever the port can report a loss.
    QObject::connect(&cpDrv, &CommPortDriver::PortLost, &cpDrv, [&cpDrv, command, &outcome] {
        printError(command, portFailure(cpDrv));
        outcome.finish(kExitFailure);
    });
}

// Writes bytes; a failure ends the command, with the reason.
bool sendOrEnd(CommPortDriver& cpDrv, const QString& command, const QByteArray& bytes, Outcome& outcome)
{
    if (cpDrv.SendText(bytes))
        return true;
    // A loss found by the send itself has already been reported through PortLost.
    if (!outcome.done)
        printError(command, portFailure(cpDrv, bytes.size()));
    // Has no effect if PortLost already ended the command during the send.
    outcome.finish(kExitFailure);
    // Callers return at once on false, without counting the write or arming their timer again.
    return false;
}

// What a command's help says about the line it opens.
QString lineHelp()
{
    return QStringLiteral("By default the line is %1; --baud and --line set another.")
        .arg(QString::fromStdString(lineSettingsText()));
}

// A UART with 7 data bits drops bit 7: a byte above 127 would arrive as another byte. Which option
// of the frame set it, or nothing when every byte fits.
std::optional<QString> eighthBitCause(const std::string& frame, const EncodeOptions& options,
                                      const LineSettings& line)
{
    // With 8 data bits every byte value fits, so only a 7-bit line needs the search.
    if (line.dataBits > 7)
        return std::nullopt;
    const QString onLine = QStringLiteral("which a 7-bit line (--line %1) cannot carry")
                               .arg(QString::fromStdString(line.framingName()));
    const char* const parityOptions[] = {"--swa-parity", "--swb-parity", "--swc-parity"};
    const char* const words[] = {"SWA", "SWB", "SWC"};
    // The status words follow the frame's first byte, so frame[i] belongs to entry i - 1: a high
    // byte at frame[2] is blamed on --swb-parity and SWB. The arrays have three entries, which
    // kStatusCount must not exceed. The size test covers a frame shorter than that.
    for (std::size_t i = 1; i <= kStatusCount && i < frame.size(); ++i) {
        if (static_cast<unsigned char>(frame[i]) > 127)
            return QStringLiteral("%1 sets bit 7 of %2, %3").arg(parityOptions[i - 1], words[i - 1], onLine);
    }
    // back() needs a frame with at least one byte. With the checksum option on, the last byte is
    // the checksum.
    const auto last = static_cast<unsigned char>(frame.back());
    if (options.frame.checksum && last > 127)
        return QStringLiteral("--checksum: the classic checksum of this frame is %1, above 127, %2 "
                              "(the standard dialect's checksum has 7 bits)")
            .arg(last)
            .arg(onLine);
    return std::nullopt;
}

// Replay writes what is due every few milliseconds; at speed 0, blocks of this size.
constexpr int kReplayTickMs = 5;
// The limit makes a tick at speed 0 return to the event loop between blocks, so that a signal or a
// lost port is noticed during a long replay.
constexpr qint64 kReplayBlock = 4096;

}  // namespace

int runSend(const QStringList& args)
{
    QCommandLineParser parser;
    addPortOption(parser);
    addLineOptions(parser);
    addEncodeOptions(parser);
    parser.addOption({"count", "Frames to send (default 1); 0 sends until interrupted.", "N"});
    parser.addOption({"interval", "Milliseconds between frames (default 100); 0 sends back to back.",
                      "MS"});
    // The same list serves the help text and the error for an unknown kind, so the two cannot
    // disagree.
    QStringList faultNames;
    for (const char* name : kFaultNames)
        faultNames << QString::fromLatin1(name);
    parser.addOption({"fault",
                      "Break frames on purpose, one or more of " + faultNames.join(", ")
                          + " (comma-separated): a wrong checksum byte (needs --checksum), the frame "
                            "cut after a random byte, random bytes before it, no STX, the frame in two "
                            "writes 30 ms apart.",
                      "KINDS"});
    parser.addOption({"fault-every", "Break every Nth frame only (default 1: every frame).", "N"});
    parser.addOption({"seed", "Seed of the faults' random choices, to repeat a run (default: a new one "
                              "each run, shown by --verbose).", "N"});
    parser.addOption({"verbose", "Report on standard error how many frames were sent, and with --fault "
                                 "what was done to each frame."});
    if (auto status = parseArguments(parser, args, "send",
                                     "Writes P03 frames built from the options to a serial port. " + lineHelp()))
        return *status;
    const auto port = portOption(parser, "send");
    const auto count = wholeNumber(parser, "send", "count", 1, 0, 0x7FFFFFFF);
    const auto interval = wholeNumber(parser, "send", "interval", 100, 0, 86400000);
    const auto faultEvery = wholeNumber(parser, "send", "fault-every", 1, 1, 0x7FFFFFFF);
    // Without --seed a random 32-bit number is drawn here. It is an ordinary value from then on,
    // so the verbose line can show it and a later run can repeat it.
    const auto seed = wholeNumber(parser, "send", "seed", std::random_device{}(), 0, 0xFFFFFFFF);
    // Tested together after all the calls, so that each bad option has printed its own message
    // before the command gives up.
    if (!port || !count || !interval || !faultEvery || !seed)
        return kExitUsage;
    EncodeOptions options;
    QString error;
    std::optional<LineSettings> line;
    FaultSet faults;
    // The chain stops at the first reader that fails, which leaves its message in error. The *line
    // further down relies on this: it is reached only with error empty, and so with line set.
    if (readEncodeOptions(parser, options, error) && (line = readLine(parser, error)) && parser.isSet("fault")) {
        std::string badName;
        // An unknown kind makes parse return nothing and leaves the offending name in badName for
        // the message.
        if (const auto set = FaultSet::parse(parser.value("fault").toStdString(), badName))
            faults = *set;
        else
            error = "--fault takes one or more of " + faultNames.join(", ") + ", not '"
                    + QString::fromStdString(badName) + "'";
    }
    // Each check from here on asks first whether error is empty, so that the earliest problem is
    // the one printed.
    if (error.isEmpty() && faults.has(FaultKind::Checksum) && !options.frame.checksum)
        error = QStringLiteral("--fault checksum needs --checksum: the frame has no checksum byte to spoil");
    // Without --fault these two would have no effect, and the user would not learn that the frames
    // went out unbroken.
    for (const char* needsFault : {"fault-every", "seed"}) {
        if (error.isEmpty() && parser.isSet(needsFault) && faults.empty())
            error = QStringLiteral("--%1 needs --fault").arg(needsFault);
    }
    if (!error.isEmpty()) {
        printError("send", error);
        return kExitUsage;
    }
    // Built once, before the port is opened: a frame that cannot be built leaves the device
    // untouched, and each frame not broken on purpose has these same bytes.
    std::string built;
    try {
        built = buildFrame(options);
    } catch (const ConvertError& e) {
        printError("send", QString::fromLatin1(e.what()));
        return kExitFailure;
    }
    // Has to follow the build, because the checksum byte depends on the whole frame.
    if (const auto cause = eighthBitCause(built, options, *line)) {
        printError("send", *cause);
        return kExitUsage;
    }
    const bool verbose = parser.isSet("verbose");
    FaultInjector injector(faults, static_cast<std::uint32_t>(*seed), line->dataBits == 7);
    if (verbose && !faults.empty())
        std::fprintf(stderr, "p03 send: faults seeded with %lld (--seed to repeat)\n", static_cast<long long>(*seed));

    // Taken over before the port is open: a signal from then on ends the command cleanly.
    QuitOnSignal quit;
    CommPortDriver cpDrv;
    if (!openPort(cpDrv, "send", *port, *line))
        return kExitFailure;

    Outcome outcome;
    endWhenLost(cpDrv, "send", outcome);
    // Counts a frame when its last write has succeeded, so a frame that fails halfway is missing
    // from the verbose total.
    qint64 sent = 0;
    std::vector<std::string> pending;  // the writes of the frame in hand
    bool stopAfterFrame = false;
    QTimer next;
    // Single shot, because the delay differs from one write to the next: the split gap inside a
    // frame, the interval between frames.
    next.setSingleShot(true);
    next.setTimerType(Qt::PreciseTimer);
    QObject::connect(&next, &QTimer::timeout, &cpDrv, [&] {
        if (outcome.done)
            return;
        // When something is pending, it is the rest of a split frame, and that goes out before a
        // new frame is begun.
        if (pending.empty()) {
            const qint64 number = sent + 1;
            // Numbers start at 1, so --fault-every 3 breaks frames 3, 6 and 9, and the default of
            // 1 breaks all of them. The minimum of 1 set above also keeps the remainder from
            // dividing by zero.
            if (!faults.empty() && number % *faultEvery == 0) {
                FaultedFrame faulted = injector.apply(built, options.frame.checksum);
                pending = std::move(faulted.writes);
                if (verbose)
                    std::fprintf(stderr, "p03 send: frame %lld: %s\n", static_cast<long long>(number),
                                 faulted.description.c_str());
            } else {
                pending = {built};
                if (verbose && !faults.empty())
                    std::fprintf(stderr, "p03 send: frame %lld: as built\n", static_cast<long long>(number));
            }
        }
        const QByteArray bytes = QByteArray::fromStdString(pending.front());
        // Taken out before the write, so that an empty list means the frame has no writes left.
        // Both the split test below and the signal handler depend on that.
        pending.erase(pending.begin());
        if (!sendOrEnd(cpDrv, "send", bytes, outcome))
            return;
        if (!pending.empty()) {
            next.start(kSplitGapMs);
            return;
        }
        ++sent;
        // A count of 0 never ends the run here. With --count 1 the command ends right after the
        // first frame and does not wait out an interval.
        if (stopAfterFrame || (*count != 0 && sent >= *count)) {
            outcome.finish(kExitOk);
            return;
        }
        // The interval starts when the write has returned: with 100 ms and a write that takes 20
        // ms, frames begin about 120 ms apart. The upper limit of 86400000 fits an int.
        next.start(static_cast<int>(*interval));
    });
    // The frame in hand is finished first: a frame split on purpose still goes out whole.
    watchSignals(quit, [&] {
        // With a write still pending, the flag lets the timer handler send it and then end the
        // command. With none, the command is only waiting for the next frame and can end now.
        stopAfterFrame = true;
        if (pending.empty())
            outcome.finish(kExitOk);
    });

    // The first frame goes out from inside the event loop, where finish() is able to end it.
    next.start(0);
    QCoreApplication::exec();
    // Closed by hand while outcome still exists, since the PortLost handler refers to it; cpDrv
    // was declared earlier and is destroyed later.
    cpDrv.ClosePort();
    if (verbose)
        std::fprintf(stderr, "p03 send: %lld frames sent\n", static_cast<long long>(sent));
    return outcome.status;
}

int runListen(const QStringList& args)
{
    QCommandLineParser parser;
    addPortOption(parser);
    addLineOptions(parser);
    addDialectOption(parser);
    parser.addOption({"json", "One JSON object per batch and line."});
    parser.addOption({"decimal", "Decimal separator of the formatted weight (default: the locale's).",
                      "SEP"});
    parser.addOption({"count", "Stop after N batches (default 0: until interrupted).", "N"});
    parser.addOption({"timeout",
                      "Fail (exit 1) when no batch arrives for S seconds (default: wait for ever).",
                      "S"});
    parser.addOption({"capture", "Also write every delivery of the port to FILE as it arrives, with its time, "
                                 "for 'p03 decode' or 'p03 replay' later.", "FILE"});
    if (auto status = parseArguments(parser, args, "listen",
                                     "Reads a serial port as the reader does and prints every batch as "
                                     "'p03 decode' does. " + lineHelp()))
        return *status;
    const auto port = portOption(parser, "listen");
    const auto count = wholeNumber(parser, "listen", "count", 0, 0, 0x7FFFFFFF);
    const auto separator = decimalSeparator(parser, "listen");
    if (!port || !count || !separator)
        return kExitUsage;
    QString error;
    std::optional<Dialect> dialect;
    std::optional<LineSettings> line;
    if (!(dialect = readDialect(parser, error)) || !(line = readLine(parser, error))) {
        printError("listen", error);
        return kExitUsage;
    }
    // The fallback 0 stands for no time limit, yet a typed 0 is refused because accept wants more
    // than 0. The upper limit keeps the milliseconds within an int: 2e6 s is 2,000,000,000 ms,
    // below 2,147,483,647.
    const auto timeoutSeconds = numberOption(parser, "listen", "timeout", 0, [](double s) { return s > 0 && s <= 2e6; },
                                             "a number of seconds above 0");
    if (!timeoutSeconds)
        return kExitUsage;

    QuitOnSignal quit;  // before the port is open, as for send
    CommPortDriver cpDrv;
    // Each batch is printed as soon as its bytes are in, not at the next tick of a poll.
    cpDrv.setDeliveryMode(CommPortDriver::Delivery::OnArrival);
    if (!openPort(cpDrv, "listen", *port, *line))
        return kExitFailure;
    // Opened once the port is: a port that cannot be used leaves an earlier capture alone.
    const QString capturePath = parser.value("capture");
    // Stays null without --capture, which is what the delivery handler tests. Otherwise the file
    // is closed on every way out of the function.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> capture(nullptr, &std::fclose);
    // Reads errno, so it has to be called straight after the write or open that failed.
    const auto captureFailed = [&] {
        printError("listen", QStringLiteral("cannot write the capture %1: %2")
                                 .arg(capturePath, QString::fromLocal8Bit(std::strerror(errno))));
    };
    // Saved whole and flushed at once, so that an interrupted capture keeps every delivery before.
    const auto save = [&](const std::string& bytes) {
        // Buffered data may fail only when it is flushed, for example on a full disk, so both the
        // byte count and the flush have to succeed.
        return std::fwrite(bytes.data(), 1, bytes.size(), capture.get()) == bytes.size()
               && std::fflush(capture.get()) == 0;
    };
    if (!capturePath.isEmpty()) {
        // Opening with "wb" empties an existing file. The header is written right away, so the
        // file begins as a capture even if nothing is ever received.
        capture.reset(std::fopen(QFile::encodeName(capturePath).constData(), "wb"));
        if (!capture || !save(captureHeader())) {
            captureFailed();
            return kExitFailure;
        }
    }
    // Deliveries are timed from here: the capture's times, and the wait for a checksum byte.
    QElapsedTimer clock;
    clock.start();
    // Whole microseconds since the clock started, cut off and not rounded: 1,234,567 ns gives
    // 1234. The capture records, receiveAt, quietUntil and settlesAt must all use this one scale.
    const auto micros = [&clock] { return static_cast<std::uint64_t>(clock.nsecsElapsed() / 1000); };

    Outcome outcome;
    endWhenLost(cpDrv, "listen", outcome);
    const bool json = parser.isSet("json");
    // Once true it stays true: a bad batch does not stop listening, but it makes the final status
    // a failure.
    bool anyFailed = false;
    qint64 batches = 0;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    // Rounded up so that a very short limit does not vanish: 0.0005 s is 0.5 ms and becomes 1 ms,
    // whereas 0 would mean no limit at all.
    const int timeoutMs = static_cast<int>(std::ceil(*timeoutSeconds * 1000));
    QTimer settle;  // a frame that came up to its CR: does a checksum byte follow?
    settle.setSingleShot(true);
    settle.setTimerType(Qt::PreciseTimer);
    DialectReader logic(*dialect, *separator);
    // Every batch comes through here, whether a delivery, the settle timer or a quit signal
    // completed it, so output, counting and the silence timer are handled in one place.
    const ReceiveLogic::BatchSink print = [&](const DecodedBatch& batch) {
        if (outcome.done)
            return;  // a delivery may complete more batches than were asked for
        anyFailed = anyFailed || batch.error.has_value();
        // Output that cannot be written ends the command, and the batch is then not counted.
        if (!writeStdout(json ? formatBatchJson(batch) : formatBatchPlain(batch))) {
            printWriteError("listen", errno);
            outcome.finish(kExitFailure);
            return;
        }
        if (batch.error)
            printBatchError("listen", batch);
        ++batches;
        // Restarted by a finished batch and not by a delivery, so bytes that never make up a batch
        // do not hold off the timeout.
        if (timeoutMs > 0)
            silence.start(timeoutMs);
        // Batches with an error count towards --count too, and they decide the status here.
        if (*count != 0 && batches >= *count)
            outcome.finish(anyFailed ? kExitFailure : kExitOk);
    };
    // The timer only wakes listen up: whether the frame waited long enough is reckoned from the
    // deliveries' times, as decode reckons it from a capture's.
    const auto armSettle = [&] {
        // Called after everything that may change what the reader is waiting for, so that the
        // timer fits its present state.
        if (const auto due = logic.settlesAt()) {
            const std::uint64_t now = micros();
            // Rounded up to whole milliseconds so as not to wake too soon: 2500 µs left gives
            // (2500 + 999) / 1000 = 3 ms. The comparison comes before the subtraction because the
            // values are unsigned, and a time already past would wrap round to a huge wait.
            settle.start(static_cast<int>(*due > now ? (*due - now + 999) / 1000 : 0));
        } else {
            settle.stop();
        }
    };
    // Kept outside the handler so that its memory is used again from one delivery to the next.
    std::string record;
    QObject::connect(&cpDrv, &CommPortDriver::ReceiveData, &cpDrv,
                     [&](const char* DataPtr, quint32 DataSize) {
                         if (outcome.done)
                             return;
                         // Taken once, so that the capture and the reader see the same time for a
                         // delivery, and decoding the capture later works from the times used
                         // here.
                         const std::uint64_t now = micros();
                         // Saved before anything else, so that an interrupted capture keeps it.
                         if (capture) {
                             record.clear();
                             appendCaptureRecord(record, now, std::string_view(DataPtr, DataSize));
                             // A capture that cannot be kept up ends the command before the
                             // delivery is decoded, so it does not run on with a gap in the file.
                             if (!save(record)) {
                                 captureFailed();
                                 outcome.finish(kExitFailure);
                                 return;
                             }
                         }
                         logic.receiveAt(now, DataPtr, DataSize, print);
                         armSettle();
                     });
    QObject::connect(&settle, &QTimer::timeout, &cpDrv, [&] {
        // Passes the time measured now and not the time the timer was set for. If that is still
        // too early for the reader, armSettle sets the timer again for the rest.
        logic.quietUntil(micros(), print);
        armSettle();
    });
    // Fires only after a full timeout without a batch, since print restarts it each time.
    QObject::connect(&silence, &QTimer::timeout, &cpDrv, [&] {
        printError("listen", QStringLiteral("no frame arrived on %1 for %2 s")
                                 .arg(CommPortDriver::devicePath(*port), parser.value("timeout")));
        outcome.finish(kExitFailure);
    });
    // A frame that came up to its CR is printed, as decode prints it at the end of a capture.
    watchSignals(quit, [&] {
        // Has to come before the status is chosen, because the last batch may set anyFailed. If
        // print already ended the command, on its count or a failed write, the finish below
        // changes nothing.
        logic.finish(print);
        outcome.finish(anyFailed ? kExitFailure : kExitOk);
    });

    // Starts the wait for the first batch; print takes over from there.
    if (timeoutMs > 0)
        silence.start(timeoutMs);
    QCoreApplication::exec();
    cpDrv.ClosePort();
    return outcome.status;
}

int runReplay(const QStringList& args)
{
    QCommandLineParser parser;
    addPortOption(parser);
    addLineOptions(parser);
    parser.addPositionalArgument("FILE", "A capture of 'p03 listen --capture', or a file of raw bytes.");
    parser.addOption({"speed", "Pace: 1 (default) as recorded or the line's own, 2 twice as fast, 0.5 half; 0 "
                               "as fast as the port takes the bytes.", "X"});
    parser.addOption({"loop", "Start again at the end, until interrupted."});
    if (auto status = parseArguments(parser, args, "replay",
                                     "Writes a capture to a serial port at the pace it was recorded: every "
                                     "delivery at its time. A file of raw bytes goes at the pace of the line: "
                                     "every byte takes the time of its start, data, parity and stop bits. "
                                         + lineHelp(),
                                     1))
        return *status;
    const auto port = portOption(parser, "replay");
    if (!port)
        return kExitUsage;
    if (parser.positionalArguments().isEmpty()) {
        printError("replay", "a FILE to replay is needed (see: p03 replay --help)");
        return kExitUsage;
    }
    QString error;
    const auto line = readLine(parser, error);
    if (!line) {
        printError("replay", error);
        return kExitUsage;
    }
    // A speed of 0 is allowed and handled apart throughout, because the due times are divided by
    // the speed.
    const auto speedOption = numberOption(parser, "replay", "speed", 1, [](double x) { return x >= 0 && x <= 1000; },
                                          "a number from 0 to 1000");
    if (!speedOption)
        return kExitUsage;
    const double speed = *speedOption;
    const QString path = parser.positionalArguments().first();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError("replay", QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return kExitFailure;
    }
    // Read in full and checked before the port is opened, so that an unusable file sends nothing.
    QByteArray bytes = file.readAll();
    // A capture is played delivery by delivery at its recorded times; bytes holds what they carry.
    struct Delivery {
        // The time as it stands in the capture; sinceFirst turns it into a distance from the first
        // delivery.
        qint64 micros;
        QByteArray bytes;
    };
    std::vector<Delivery> deliveries;
    // The content decides and not the file's name: whatever is not recognised as a capture is
    // replayed as raw bytes.
    const bool isCaptureFile = isCapture(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (isCaptureFile) {
        CaptureReader reader;
        QByteArray carried;
        // The callback gets one delivery at a time. It keeps each with its time and also joins
        // them in carried, so that the checks below see only the bytes meant for the line and not
        // the capture's own format.
        const bool readable = reader.take(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                          [&](std::uint64_t micros, std::string_view b) {
                                              const QByteArray piece(b.data(), static_cast<qsizetype>(b.size()));
                                              deliveries.push_back({static_cast<qint64>(micros), piece});
                                              carried += piece;
                                          });
        // A file that is malformed or stops within its header is refused. One that stops within a
        // later part only gets a warning, and the complete deliveries before it are played.
        if (!readable || !reader.headerRead()) {
            printError("replay", readable ? QString::fromStdString(" is a capture cut short in " + reader.cut()).prepend(path)
                                          : path + QString::fromStdString(" is " + reader.error()));
            return kExitFailure;
        }
        if (!reader.cut().empty())
            printError("replay", QString::fromStdString(" ends in the middle of " + reader.cut() + ", which is left out")
                                     .prepend(path));
        bytes = carried;
    }
    // Also catches a capture whose deliveries are all empty. The loops below need at least one
    // byte: a raw replay takes a remainder by the size, and a looping capture at speed 0 would
    // never fill its block.
    if (bytes.isEmpty()) {
        printError("replay", QString(isCaptureFile ? "%1 holds no byte received: there is nothing to replay"
                                                   : "%1 is empty: there is nothing to replay")
                                 .arg(path));
        return kExitFailure;
    }
    if (line->dataBits == 7) {
        // Finds the first byte that does not fit. For a capture the offset counts the received
        // bytes joined together and not positions in the file, and the message says so.
        const auto high = std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
        if (high != bytes.end()) {
            printError("replay", QStringLiteral("%1 holds a byte above 127 (%2 at offset %3%4), which a 7-bit "
                                                "line (--line %5) cannot carry")
                                     .arg(path)
                                     .arg(static_cast<unsigned char>(*high))
                                     .arg(high - bytes.begin())
                                     .arg(isCaptureFile ? QStringLiteral(" of the bytes received") : QString())
                                     .arg(QString::fromStdString(line->framingName())));
            return kExitUsage;
        }
    }

    QuitOnSignal quit;  // before the port is open, as for send
    CommPortDriver cpDrv;
    if (!openPort(cpDrv, "replay", *port, *line))
        return kExitFailure;

    Outcome outcome;
    endWhenLost(cpDrv, "replay", outcome);
    const bool loop = parser.isSet("loop");
    const qint64 size = bytes.size();
    qint64 written = 0;  // counting every round of a loop
    // Asked only for raw bytes at a speed above 0; a capture takes its pace from its own times.
    const LinePace pace(*line, speed);
    // Not started here: the first tick does it, so that time spent before the event loop runs does
    // not count as lateness.
    QElapsedTimer clock;
    QTimer tick;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    // A capture: the first delivery goes at once and every other one at its distance from the first;
    // a loop starts again after the gap that came before the last delivery (the line's time of
    // its bytes when there is one delivery), so that a scale's rhythm goes on across rounds.
    const auto count = static_cast<qint64>(deliveries.size());
    // Takes an index within one round, from 0 to count - 1.
    const auto sinceFirst = [&](qint64 i) { return deliveries[static_cast<std::size_t>(i)].micros - deliveries.front().micros; };
    qint64 round = 1;
    if (count > 0) {
        // The time the last delivery takes on the wire, in microseconds: 20 bytes of 10 bits at
        // 9600 baud are 1e6 * 200 / 9600 = 20833.3, rounded up to 20834.
        const qint64 lineTime = static_cast<qint64>(
            std::ceil(1e6 * static_cast<double>(deliveries.back().bytes.size()) * line->bitsPerByte() / line->baudRate));
        const qint64 lastGap = count > 1 ? sinceFirst(count - 1) - sinceFirst(count - 2) : 0;
        // With deliveries at 0, 200,000 and 400,000 µs the last gap is 200,000, so a round lasts
        // 600,000 if the line time is shorter. The 1 keeps a round from having no length, as it
        // could with an empty last delivery; each later round would then be due at once and a loop
        // would never leave its tick.
        round = sinceFirst(count - 1) + std::max<qint64>({lastGap, lineTime, 1});
    }
    // When the nth delivery written (counting every round) is due, in microseconds from the first.
    const auto dueAt = [&](qint64 n) {
        // With three deliveries 200,000 µs apart and a round of 600,000, n = 4 is the second
        // delivery of the second round: 1 * 600,000 + 200,000 = 800,000, or 400,000 at speed 2.
        // Must not be called at speed 0 or without deliveries, as both are divisors.
        return static_cast<qint64>(static_cast<double>((n / count) * round + sinceFirst(n % count)) / speed);
    };
    qint64 played = 0;
    const auto playDeliveries = [&] {
        // Read once per tick, so the loop below has a fixed end; what falls due during the writes
        // is left to the next tick.
        const qint64 now = clock.nsecsElapsed() / 1000;
        qint64 burst = 0;
        // A late tick writes all the overdue deliveries in order. At speed 0 the block size is
        // tested before each delivery, so deliveries stay whole and the last one may go past 4096
        // bytes.
        while ((loop || played < count) && (speed == 0 ? burst < kReplayBlock : dueAt(played) <= now)) {
            const QByteArray& piece = deliveries[static_cast<std::size_t>(played % count)].bytes;
            // An empty delivery writes nothing but still counts as played, which keeps the times
            // of the others right.
            if (!piece.isEmpty() && !sendOrEnd(cpDrv, "replay", piece, outcome))
                return;
            burst += piece.size();
            ++played;
        }
        if (!loop && played == count) {
            outcome.finish(kExitOk);
            return;
        }
        // The clock is read again, so that the time the writes took is not added to the wait.
        const qint64 wait = speed == 0 ? 0 : dueAt(played) - clock.nsecsElapsed() / 1000;
        // Rounds up to whole milliseconds and holds the result within what the timer takes. An
        // overdue delivery gives 0. A gap too long for an int wakes early, finds nothing due and
        // waits again.
        tick.start(static_cast<int>(std::clamp<qint64>((wait + 999) / 1000, 0, std::numeric_limits<int>::max())));
    };
    QObject::connect(&tick, &QTimer::timeout, &cpDrv, [&] {
        if (outcome.done)
            return;
        // The time starts with the first byte, and every tick reckons from there, so that late
        // ticks never add up to a slower line.
        if (!clock.isValid())
            clock.start();
        if (isCaptureFile) {
            playDeliveries();
            return;
        }
        // For raw bytes, due is a running total since the start and not a portion per tick, so a
        // late tick simply writes more.
        qint64 due = speed == 0 ? written + kReplayBlock
                                : static_cast<qint64>(pace.bytesDue(std::chrono::nanoseconds(clock.nsecsElapsed())));
        // Without a loop the total stops at the end of the file, even when the clock is already
        // past it.
        if (!loop)
            due = std::min(due, size);
        // Pieces are cut at the end of the file: with size 10, written 8 and due 15, the first
        // piece is 2 bytes from offset 8 and the second 5 bytes from offset 0.
        while (written < due) {
            const qint64 at = written % size;
            const qint64 piece = std::min(due - written, size - at);
            if (!sendOrEnd(cpDrv, "replay", bytes.mid(at, piece), outcome))
                return;
            written += piece;
        }
        if (!loop && written == size) {
            outcome.finish(kExitOk);
            return;
        }
        // The tick only sets how often the clock is looked at; the pace itself comes from
        // bytesDue.
        tick.start(speed == 0 ? 0 : kReplayTickMs);
    });
    // Being interrupted is the normal end of a loop, so it counts as success, and the rest of the
    // file is not sent.
    watchSignals(quit, [&] { outcome.finish(kExitOk); });

    tick.start(0);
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
    // A system without ports is a valid answer and not a failure, so the status stays kExitOk.
    if (ports.isEmpty()) {
        std::fputs("no serial ports found (ptys of a virtual cable are not listed: give them to "
                   "--port by path)\n",
                   stdout);
        return kExitOk;
    }
    for (const QSerialPortInfo& info : ports) {
        const QString description = info.description().isEmpty() ? QStringLiteral("(no description)")
                                                                 : info.description();
        // systemLocation() gives the full device path, the form --port takes. A tab separates it
        // from the description, which may contain spaces.
        std::printf("%s\t%s\n", qPrintable(info.systemLocation()), qPrintable(description));
    }
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace p03::cli
