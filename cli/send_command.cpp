#include "send_command.h"

#include "frame_clock.h"
#include "frame_schedule.h"
#include "p03_errors.h"
#include "quit_on_signal.h"
#include "serial_support.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <random>
#include <vector>

namespace p03::cli {

namespace {

void addSendOptions(QCommandLineParser& parser)
{
    addPortOption(parser);
    addLineOptions(parser);
    addEncodeOptions(parser);
    parser.addOption({"count", "Frames to send (default 1); 0 sends until interrupted.", "N"});
    parser.addOption({"interval", "Milliseconds between frames (default 100); 0 sends back to back.",
                      "MS"});
    parser.addOption({"fault",
                      "Break frames on purpose, one or more of " + faultNames()
                          + " (comma-separated): a wrong checksum byte (needs --checksum), the frame "
                            "cut after a random byte, random bytes before it, no STX, the frame in two "
                            "writes 30 ms apart, a random byte with its parity bit wrong (a real serial port only).",
                      "KINDS"});
    parser.addOption({"fault-every", "Break every Nth frame only (default 1: every frame).", "N"});
    parser.addOption({"seed", "Seed of the faults' random choices, to repeat a run (default: a new one "
                              "each run, shown by --verbose).", "N"});
    parser.addOption({"verbose", "Report on standard error how many frames were sent, and with --fault "
                                 "what was done to each frame."});
}

// --fault, and the options that mean something only with it; false with the first error.
bool readFaults(const QCommandLineParser& parser, SendOptions& options, QString& error)
{
    // The answer is the error text itself, or nothing when the fault set can be used.
    if (const auto bad = readFaultSet(parser, options.encode.frame.checksum, options.faults)) {
        error = *bad;
        return false;
    }

    // Either option alone would change nothing, so it is refused instead of being ignored.
    for (const char* needsFault : {"fault-every", "seed"}) {
        if (parser.isSet(needsFault) && options.faults.empty()) {
            error = QStringLiteral("--%1 needs --fault").arg(needsFault);
            return false;
        }
    }
    return true;
}


// Writes the frames on a timer: frame n at n intervals from the start (whatever the writes before
// it took, so that no drift adds up), the writes of a frame broken on purpose kSplitGapMs apart.
class FrameSender {
public:
    FrameSender(const SendOptions& options, FaultInjector& injector, CommPortDriver& cpDrv, Outcome& outcome);
    void start();
    // The frame in hand is finished first: a frame split on purpose still goes out whole.
    void stopAfterFrame();
    qint64 sent() const { return m_sent; }

private:
    void sendNext();
    void takeNextFrame();
    void onDue();

    const SendOptions& m_options;
    FaultInjector& m_injector;
    CommPortDriver& m_cpDrv;
    Outcome& m_outcome;
    qint64 m_sent = 0;
    std::vector<std::string> m_pending;  // the writes of the frame in hand
    std::optional<FaultedFrame::Place> m_wrongParity;  // in them
    std::size_t m_written = 0;  // of them
    bool m_stopAfterFrame = false;
    QTimer m_next;  // back to back, and the second write of a split frame
    FrameClock m_clock;
    std::optional<FrameSchedule> m_schedule;  // with an interval
    FrameClock::TimePoint m_origin;
};

FrameSender::FrameSender(const SendOptions& options, FaultInjector& injector, CommPortDriver& cpDrv,
                         Outcome& outcome)
    : m_options(options)
    , m_injector(injector)
    , m_cpDrv(cpDrv)
    , m_outcome(outcome)
{
    m_next.setSingleShot(true);
    m_next.setTimerType(Qt::PreciseTimer);
    // FrameSender is no QObject, so the timer itself is the context object, and the connection
    // goes when the timer does.
    QObject::connect(&m_next, &QTimer::timeout, &m_next, [this] { sendNext(); });
    QObject::connect(&m_clock, &FrameClock::due, &m_clock, [this] { onDue(); });
}

void FrameSender::start()
{
    if (m_options.intervalMs == 0) {
        m_next.start(0);
        return;
    }
    // An engaged schedule is also what tells sendNext to arm the clock instead of the zero timer.
    m_schedule.emplace(std::chrono::milliseconds(m_options.intervalMs));
    m_origin = FrameClock::now();
    // The first frame too goes from the event loop, which is there to end when it is the last.
    m_clock.wakeAt(m_origin);
}

void FrameSender::onDue()
{
    const auto elapsed = FrameClock::now() - m_origin;
    // A wake-up before its time sends nothing and goes back to waiting.
    if (!m_schedule->due(elapsed)) {
        m_clock.wakeAt(m_origin + m_schedule->nextTime());
        return;
    }
    m_schedule->take(elapsed);
    sendNext();
}

void FrameSender::stopAfterFrame()
{
    m_stopAfterFrame = true;
    // Between frames there is nothing to finish, so the command ends without waiting out the
    // interval; otherwise sendNext ends it after the last pending write.
    if (m_pending.empty())
        m_outcome.finish(kExitOk);
}

void FrameSender::takeNextFrame()
{
    const qint64 number = m_sent + 1;
    const bool faulty = !m_options.faults.empty();
    if (faulty && number % m_options.faultEvery == 0) {
        FaultedFrame faulted = m_injector.apply(m_options.frame, m_options.encode.frame.checksum);
        m_pending = std::move(faulted.writes);
        m_wrongParity = faulted.wrongParity;
        if (m_options.verbose)
            std::fprintf(stderr, "p03 send: frame %lld: %s\n", static_cast<long long>(number),
                         faulted.description.c_str());
    } else {
        m_pending = {m_options.frame};
        m_wrongParity.reset();
        if (m_options.verbose && faulty)
            std::fprintf(stderr, "p03 send: frame %lld: as built\n", static_cast<long long>(number));
    }
}

void FrameSender::sendNext()
{
    if (m_outcome.done)
        return;
    if (m_pending.empty()) {
        takeNextFrame();
        m_written = 0;
    }
    const QByteArray bytes = QByteArray::fromStdString(m_pending.front());
    m_pending.erase(m_pending.begin());
    std::optional<qsizetype> wrongParity;
    if (m_wrongParity && m_wrongParity->write == m_written)
        wrongParity = static_cast<qsizetype>(m_wrongParity->byte);
    ++m_written;
    if (!sendOrEnd(m_cpDrv, "send", bytes, m_outcome, wrongParity))
        return;
    if (!m_pending.empty()) {
        m_next.start(kSplitGapMs);
        return;
    }
    ++m_sent;
    if (m_stopAfterFrame || (m_options.count != 0 && m_sent >= m_options.count)) {
        m_outcome.finish(kExitOk);
        return;
    }
    if (m_schedule)
        m_clock.wakeAt(m_origin + m_schedule->nextTime());
    else
        m_next.start(0);
}

}  // namespace

Parsed<SendOptions> parseSend(const QStringList& arguments)
{
    QCommandLineParser parser;
    addSendOptions(parser);
    if (auto stop = parseArguments(parser, arguments, "send",
                                   "Writes P03 frames built from the options to a serial port. " + lineHelp()))
        return *stop;
    QStringList errors;  // every bad one of these is said
    const auto port = readPort(parser, "send", errors);
    const auto count = wholeNumber(parser, "count", 1, 0, 0x7FFFFFFF, errors);
    const auto interval = wholeNumber(parser, "interval", 100, 0, 86400000, errors);
    const auto faultEvery = wholeNumber(parser, "fault-every", 1, 1, 0x7FFFFFFF, errors);
    const auto seed = wholeNumber(parser, "seed", 0, 0, 0xFFFFFFFF, errors);
    if (!errors.isEmpty())
        return usageError(errors);
    SendOptions options;
    options.port = *port;
    options.count = *count;
    options.intervalMs = *interval;
    options.faultEvery = *faultEvery;
    if (parser.isSet("seed"))
        options.seed = static_cast<std::uint32_t>(*seed);
    options.verbose = parser.isSet("verbose");
    QString error;
    std::optional<LineSettings> line;
    if (!readEncodeOptions(parser, options.encode, error) || !(line = readLine(parser, error))
        || !readFaults(parser, options, error))
        return usageError(error);
    options.line = *line;
    if (const auto refused = options.faults.has(FaultKind::Parity) ? parityFaultRefusal(options.line) : std::nullopt)
        return usageError(*refused);
    try {
        options.frame = buildFrame(options.encode);
    } catch (const ConvertError& e) {
        return Stop{kExitFailure, QString(), {QString::fromLatin1(e.what())}};
    }
    if (const auto cause = eighthBitCause(options.frame, options.encode, options.line))
        return usageError(*cause);
    return options;
}

int runSend(const SendOptions& options)
{
    const std::uint32_t seed = options.seed.value_or(std::random_device{}());
    FaultInjector injector(options.faults, seed, options.line.dataBits == 7);
    if (options.verbose && !options.faults.empty())
        std::fprintf(stderr, "p03 send: faults seeded with %lld (--seed to repeat)\n", static_cast<long long>(seed));

    // Taken over before the port is open: a signal from then on ends the command cleanly.
    if (const auto refused = options.faults.has(FaultKind::Parity) ? parityFaultRefusal(options.port) : std::nullopt)
        return report("send", usageError(*refused));
    QuitOnSignal quit;
    CommPortDriver cpDrv;
    if (!openPort(cpDrv, "send", options.port, options.line))
        return kExitFailure;
    Outcome outcome;
    endWhenLost(cpDrv, "send", outcome);
    FrameSender sender(options, injector, cpDrv, outcome);
    watchSignals(quit, [&sender] { sender.stopAfterFrame(); });

    sender.start();
    QCoreApplication::exec();
    cpDrv.ClosePort();
    if (options.verbose)
        std::fprintf(stderr, "p03 send: %lld frames sent\n", static_cast<long long>(sender.sent()));
    return outcome.status;
}

}  // namespace p03::cli
