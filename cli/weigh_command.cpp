/*
 * Turns the command's arguments into checked options, then runs one weighing in the Qt event loop.
 * With a log path, the alibi module is loaded and the log checked before the port is opened.
 * Frames from the source restart a silence timer and feed the weigher; the first weighing it
 * yields is appended to the log, if there is one, and then printed. Overload, silence, the overall
 * deadline, a port failure and an interrupt share one failure path that prints a single line. A
 * run that got started leaves its exit status in a shared outcome, returned when the loop ends.
 */
#include "weigh_command.h"

#include "alibi_module.h"
#include "identification.h"
#include "listen_command.h"
#include "live_source.h"
#include "module_loader.h"
#include "p03_version.h"
#include "port_reasons.h"
#include "quit_on_signal.h"
#include "reading_record.h"
#include "serial_support.h"
#include "tcp_source.h"
#include "weighing.h"
#include "weighing_record.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimer>

#include <cerrno>
#include <cmath>

namespace p03::cli {

namespace {

const char kWeigh[] = "weigh";

// The upper bound keeps the later conversion to milliseconds within an int: 2e6 s is 2,000,000,000
// ms, below the limit of 2,147,483,647. Zero, negative numbers and NaN fail the first comparison.
bool positiveSeconds(double s)
{
    return s > 0 && s <= 2e6;
}

// One weighing of one port, in the event loop until it is taken or cannot be.
class Weighs {
public:
    // Only wires things up; no timer runs and no port is opened until start(). The class is no
    // QObject, so the timers serve as context objects for the connections.
    Weighs(const WeighOptions& options, const AlibiAppender* appender, Outcome& outcome)
        : m_options(options)
        , m_appender(appender)
        , m_outcome(outcome)
    {
        for (QTimer* timer : {&m_deadline, &m_silence}) {
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
        }
        QObject::connect(&m_deadline, &QTimer::timeout, &m_deadline, [this] { timedOut(); });
        QObject::connect(&m_silence, &QTimer::timeout, &m_silence, [this] {
            fail(m_source.label()
                 + QStringLiteral(": no frame for %1 s: the scale fell silent, nothing weighed").arg(m_options.staleText));
        });
        QObject::connect(&m_source, &LiveSource::frameRead, &m_deadline,
                         [this](const DecodedBatch&, const Reading& reading, std::uint64_t micros) { take(reading, micros); });
        // With reconnecting turned off in start(), Waiting is as final as Failed: either one ends
        // the run.
        QObject::connect(&m_source, &LiveSource::stateChanged, &m_deadline, [this](LiveSource::State state) {
            // A failure at the open is start()'s to say.
            if (!m_starting && (state == LiveSource::State::Failed || state == LiveSource::State::Waiting))
                fail(why());
        });
    }

    // False once it has said why the port cannot be read.
    bool start()
    {
        LiveSettings settings;
        settings.port = m_options.port;
        settings.line = m_options.line;
        settings.dtr = m_options.dtr;
        settings.rts = m_options.rts;
        settings.frames = FrameSettings{m_options.dialect, ".", m_options.unit, false};
        // A weighing is asked of a scale that is there now: one that is not is the script's to say.
        settings.reconnect = settings.waitForDevice = false;
        // The source may report a failed state while open() is still running. The flag keeps the
        // state handler quiet for that time, so that the reason is printed once, below, and not a
        // second time through fail().
        m_starting = true;
        const bool opened = m_source.open(settings);
        m_starting = false;
        if (!opened) {
            printError(kWeigh, why());
            return false;
        }
        // Both timers count from the successful open. The silence timer therefore also catches a
        // port that never sends: with the defaults it ends the run after 2 s, well before the 10 s
        // deadline.
        m_deadline.start(milliseconds(m_options.timeoutSeconds));
        m_silence.start(milliseconds(m_options.staleSeconds));
        return true;
    }

    // Interrupted: nothing weighed.
    void interrupt() { fail(QStringLiteral("interrupted: nothing weighed")); }

private:
    // Rounds up, so that a tiny but valid time does not become a zero interval that fires at once:
    // 0.0004 s gives 1 ms, 1.5 s gives 1500 ms. The int range relies on the bound in
    // positiveSeconds().
    static int milliseconds(double seconds) { return static_cast<int>(std::ceil(seconds * 1000)); }

    QString why() const
    {
        return m_source.label() + QStringLiteral(": ")
               + failureReason(m_source.failure(), Language::English, Detail::Detailed);
    }

    void take(const Reading& reading, std::uint64_t micros)
    {
        // Frames that still come in after the run has ended are dropped; otherwise a second
        // weighing could be delivered or the frame state changed.
        if (m_outcome.done)
            return;
        ++m_frames;
        // Restarted by every frame, so it measures the gap since the last one. The deadline is
        // left running: it bounds the whole wait, however many frames come.
        m_silence.start(milliseconds(m_options.staleSeconds));
        // An overloaded scale shows no weight at all: waiting on would only hide that.
        if (reading.overload) {
            fail(m_source.label() + QStringLiteral(": the scale is overloaded (out of range): nothing weighed"));
            return;
        }
        // The reading is offered before the weigher is asked, so that the frame which completes
        // the stable time can itself yield the weighing. The question is put only when a frame
        // arrives, not when a timer fires.
        m_weigher.offer(reading, micros);
        m_lastMotion = reading.motion;
        const auto weighing = m_weigher.take(m_options.stableSeconds, [] { return std::uint64_t{1}; });
        if (weighing)
            deliver(*weighing, reading);
    }

    void timedOut()
    {
        QString what;
        // The count is tested first because m_lastMotion is also false before any frame. This case
        // needs a deadline shorter than the silence time, such as --timeout 1 with the default
        // --stale of 2; otherwise the silence timer ends the run first.
        if (m_frames == 0)
            what = QStringLiteral("no frame arrived in %1 s").arg(m_options.timeoutText);
        else if (m_lastMotion)
            what = QStringLiteral("the scale stayed in motion for %1 s").arg(m_options.timeoutText);
        else
            what = QStringLiteral("the weight did not stay stable for %1 s within %2 s")
                       .arg(m_options.stableText, m_options.timeoutText);
        fail(m_source.label() + QStringLiteral(": ") + what + QStringLiteral(": nothing weighed"));
    }

    // Logs first, prints second and reports success last, so exit 0 means that both went through.
    // latest is the reading that completed the weighing; the alibi record is built from the two
    // together.
    void deliver(const Weighing& weighing, const Reading& latest)
    {
        m_source.stopTaking();
        m_deadline.stop();
        m_silence.stop();
        std::string line;
        const std::string port = m_options.port.toStdString();
        const std::string time = localRfc3339(weighing.time);
        RecordPlace place;
        place.port = port;
        place.time = time;
        // The text has to end in the record's closing brace, without a newline, because the alibi
        // part is spliced in before that brace.
        appendWeighingJson(line, weighing, place);
        if (m_appender) {
            alibi::Taker taker;
            taker.gateway = QSysInfo::machineHostName().toStdString();
            taker.port = port;
            taker.program = identificationLine(QStringLiteral("p03"), QStringLiteral(P03_VERSION), p03Files()).toStdString();
            AlibiAppended appended;
            QString error;
            if (!m_appender->append(m_options.alibiPath, m_options.alibiKeyPath, alibi::recordOf(weighing, latest, taker),
                                    appended, error)) {
                fail(QStringLiteral("the weighing could not be recorded in the alibi log: ") + error
                     + QStringLiteral(": nothing weighed"));
                return;
            }
            line.pop_back();  // the record's closing brace
            // The first of the two final braces closes the alibi object, the second puts back the
            // one just removed: {...} becomes {...,"alibi":{"number":7,"hash":"..."}}.
            line += ",\"alibi\":{\"number\":" + std::to_string(appended.number) + ",\"hash\":" + jsonText(appended.hash)
                    + "}}";
        }
        line += '\n';
        // By now the weighing is already in the log, if one is used, so a failed write ends with
        // the failure status while the log entry stays. errno has to be read before any other call
        // can change it.
        if (!writeStdout(line)) {
            printWriteError(kWeigh, errno);
            m_outcome.finish(kExitFailure);
            return;
        }
        m_outcome.finish(kExitOk);
    }

    // The single way out for failures once the port is open. The timers are not stopped here; one
    // that fires later is turned away by the check on done, so only the first reason is printed.
    void fail(const QString& line)
    {
        if (m_outcome.done)
            return;
        m_source.stopTaking();
        printError(kWeigh, line);
        m_outcome.finish(kExitFailure);
    }

    // Options and outcome are held by reference and must outlive this object; runWeigh() owns the
    // outcome and declares it first.
    const WeighOptions& m_options;
    // Null when no log was asked for.
    const AlibiAppender* m_appender;
    Outcome& m_outcome;
    LiveSource m_source;
    Weigher m_weigher;
    // Declared after m_source and so destroyed before it: the connections that use m_deadline as
    // context are gone by then, and a signal from the closing source cannot reach a half-destroyed
    // object.
    QTimer m_deadline, m_silence;
    std::uint64_t m_frames = 0;
    bool m_lastMotion = false;
    bool m_starting = false;
};

}  // namespace

Parsed<WeighOptions> parseWeigh(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({"port",
                      "Serial device: a path such as /dev/ttyUSB0 (or a /dev/serial/by-id/ link, which names one "
                      "adapter) or a pty of a virtual cable; \\\\.\\COMn means /dev/ttyS(n-1). Or tcp://HOST:PORT: an "
                      "indicator on Ethernet, or a serial device server's raw socket.",
                      "DEVICE"});
    addLineOptions(parser);
    parser.addOption({"dtr", "DTR while a serial port is open: on (default) or off.", "on|off"});
    parser.addOption({"rts", "RTS while a serial port is open: on or off (default).", "on|off"});
    parser.addOption({"dialect",
                      "How status words and checksum are read: classic (default), standard, or auto (found from the "
                      "first frames).",
                      "NAME"});
    addReaderUnitOption(parser, QStringLiteral("the printed record and the alibi record"));
    parser.addOption({"stable", "How long the weight must stay the same, still and in range to be taken (default 1).", "S"});
    parser.addOption({"timeout", "Fail (exit 1) when no weight has been stable for --stable S within T seconds "
                                 "(default 10).", "T"});
    parser.addOption({"stale", "Fail (exit 1) when the port sends no frame for S seconds (default 2).", "S"});
    parser.addOption({"alibi", "Append the weighing to the alibi log FILE (made when missing) before it is printed: "
                               "when it cannot be, nothing is printed and weigh fails.", "FILE"});
    parser.addOption({"alibi-key", "With --alibi: the key of a keyed log (a file only its owner can read).", "FILE"});
    if (auto stop = parseArguments(parser, arguments, kWeigh,
                                   "Waits for a stable weight on the port and prints that one weighing as a JSON "
                                   "record (exit 0); exit 1, with one line, when the scale stays in motion, is "
                                   "overloaded, falls silent or the port fails. " + lineHelp()))
        return *stop;
    // Problems are collected rather than reported at the first one, so that a single run can show
    // several.
    QStringList errors;
    const auto port = readPort(parser, kWeigh, errors);
    if (port && TcpSource::isTcpAddress(*port) && !TcpSource::parseAddress(*port))
        errors << "--port " + shownPath(*port) + ": not an address of the form tcp://HOST:PORT";
    QString error;
    std::optional<Dialect> dialect;
    std::optional<LineSettings> line;
    // The line options are read only if the dialect was accepted, as both share one error text. A
    // bad dialect therefore hides a bad line setting until it is corrected.
    if (!readListenDialect(parser, dialect, error) || !(line = readLine(parser, error)))
        errors << error;
    std::optional<Unit> unit;
    readReaderUnit(parser, dialect, unit, errors);
    const QString seconds = QStringLiteral("a number of seconds above 0");
    const auto stable = numberOption(parser, "stable", 1.0, positiveSeconds, seconds, errors);
    const auto timeout = numberOption(parser, "timeout", 10.0, positiveSeconds, seconds, errors);
    const auto stale = numberOption(parser, "stale", 2.0, positiveSeconds, seconds, errors);
    const auto dtr = onOff(parser, "dtr", true, errors);
    const auto rts = onOff(parser, "rts", false, errors);
    // An empty path means "no log" to runWeigh(), so letting it through would weigh without
    // recording anything, although a log was asked for.
    if (parser.isSet("alibi") && parser.value("alibi").isEmpty())
        errors << QStringLiteral("--alibi needs a file");
    if (parser.isSet("alibi-key") && !parser.isSet("alibi"))
        errors << QStringLiteral("--alibi-key goes with --alibi FILE");
    if (stable && timeout && *stable > *timeout)
        errors << QStringLiteral("--stable %1 is longer than --timeout %2: no weight could be taken in time")
                      .arg(parser.value("stable"), parser.value("timeout"));
    if (!errors.isEmpty())
        return usageError(errors);
    // The dereferences below depend on the readers above having added to errors whenever they
    // returned nothing. Dialect and unit are copied as optionals, since empty is a valid choice
    // there.
    WeighOptions o;
    o.port = *port;
    o.line = *line;
    o.dtr = *dtr;
    o.rts = *rts;
    o.dialect = dialect;
    o.unit = unit;
    o.stableSeconds = *stable;
    o.timeoutSeconds = *timeout;
    o.staleSeconds = *stale;
    // Messages repeat the seconds as typed, so --timeout 2.50 is reported as 2.50 s. An option
    // that was not given has an empty value here, hence the test, which keeps the default text of
    // WeighOptions. Those texts must match the default numbers passed to numberOption().
    if (parser.isSet("stable"))
        o.stableText = parser.value("stable");
    if (parser.isSet("timeout"))
        o.timeoutText = parser.value("timeout");
    if (parser.isSet("stale"))
        o.staleText = parser.value("stale");
    o.alibiPath = parser.value("alibi");
    o.alibiKeyPath = parser.value("alibi-key");
    return o;
}

int runWeigh(const WeighOptions& options)
{
    const AlibiAppender* appender = nullptr;
    if (!options.alibiPath.isEmpty()) {
        // The log is looked at before the scale: a weighing that could not be kept is not waited for.
        QString error;
        // Loaded only when a log is wanted, so a plain weighing does not need the module. The cast
        // relies on the entry point being an AlibiAppender.
        appender = reinterpret_cast<const AlibiAppender*>(loadModule(modulePath(QStringLiteral(P03_ALIBI_MODULE)),
                                                                     kAlibiAppenderEntry, QStringLiteral("the alibi module"),
                                                                     error));
        // A failed load and a failed check both leave their reason in error, and check() is
        // reached only with a loaded module.
        if (!appender || !appender->check(options.alibiPath, options.alibiKeyPath, error)) {
            printError(kWeigh, error);
            return kExitFailure;
        }
    }
    QuitOnSignal quit;  // before the port is open, as for send
    Outcome outcome;
    Weighs weighs(options, appender, outcome);
    // start() has already printed the reason, and the event loop is never entered.
    if (!weighs.start())
        return kExitFailure;
    watchSignals(quit, [&weighs] { weighs.interrupt(); });
    QCoreApplication::exec();
    return outcome.status;
}

}  // namespace p03::cli
