#include "replay_command.h"

#include "capture_format.h"
#include "quit_on_signal.h"
#include "serial_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>

namespace p03::cli {

namespace {

// Replay writes what is due every few milliseconds; at speed 0, blocks of this size.
constexpr int kReplayTickMs = 5;
constexpr qint64 kReplayBlock = 4096;
// The file is read in blocks of this size, however long it is: a capture of days or a file of
// gigabytes is played with the memory of a block (and of the largest delivery) only.
constexpr qint64 kReadBlock = 1 << 16;

std::string_view viewOf(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// What the check of the whole file found, before a byte is sent: what the pace of a loop needs,
// and the first byte a 7-bit line cannot carry.
struct ReplayPlan {
    bool capture = false;
    qint64 size = 0;        // raw bytes: how many
    qint64 deliveries = 0;  // a capture's
    qint64 firstMicros = 0, lastMicros = 0, beforeLastMicros = 0;
    qint64 lastSize = 0;
    std::optional<std::pair<qint64, unsigned char>> highByte;  // offset (among the bytes received), value
};

void noteHighByte(ReplayPlan& plan, qint64 offset, std::string_view bytes)
{
    if (plan.highByte)
        return;
    const auto high = std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    if (high != bytes.end())
        plan.highByte = {offset + (high - bytes.begin()), static_cast<unsigned char>(*high)};
}

// Reads the capture through once, a block at a time; false once it has said why it cannot be
// played.
bool checkCapture(const QString& name, QFile& file, ReplayPlan& plan)
{
    CaptureReader reader;
    qint64 received = 0;
    const CaptureReader::RecordSink note = [&](std::uint64_t micros, std::string_view bytes) {
        const auto t = static_cast<qint64>(micros);  // at most 2^53: the reader refuses later ones
        if (plan.deliveries == 0)
            plan.firstMicros = t;
        plan.beforeLastMicros = plan.deliveries == 0 ? t : plan.lastMicros;
        plan.lastMicros = t;
        plan.lastSize = static_cast<qint64>(bytes.size());
        ++plan.deliveries;
        noteHighByte(plan, received, bytes);
        received += plan.lastSize;
    };
    for (;;) {
        const QByteArray block = file.read(kReadBlock);
        if (block.isEmpty())
            break;
        if (!reader.take(viewOf(block), note)) {
            printError("replay", name + QString::fromStdString(" is " + reader.error()));
            return false;
        }
    }
    if (file.error() != QFileDevice::NoError) {
        printError("replay", QStringLiteral("cannot read %1: %2").arg(name, file.errorString()));
        return false;
    }
    if (!reader.headerRead()) {
        printError("replay", name + QString::fromStdString(" is a capture cut short in " + reader.cut()));
        return false;
    }
    if (!reader.cut().empty())
        printError("replay", name + QString::fromStdString(" ends in the middle of " + reader.cut() + ", which is left out"));
    if (received == 0) {
        printError("replay", name + QStringLiteral(" holds no byte received: there is nothing to replay"));
        return false;
    }
    return true;
}

bool checkRawBytes(const QString& name, QFile& file, ReplayPlan& plan)
{
    for (;;) {
        const QByteArray block = file.read(kReadBlock);
        if (block.isEmpty())
            break;
        noteHighByte(plan, plan.size, viewOf(block));
        plan.size += block.size();
    }
    if (file.error() != QFileDevice::NoError) {
        printError("replay", QStringLiteral("cannot read %1: %2").arg(name, file.errorString()));
        return false;
    }
    if (plan.size == 0) {
        printError("replay", name + QStringLiteral(" is empty: there is nothing to replay"));
        return false;
    }
    return true;
}

// The file checked whole, so that a file that cannot be played sends nothing; nothing, with the
// exit status, once it has said why. Only a regular file: a pipe could be read only once, and
// replay reads its file twice (and again for every round of --loop).
std::optional<ReplayPlan> checkReplay(const ReplayOptions& options, QFile& file, int& status)
{
    status = kExitFailure;
    const QString name = shownPath(options.path);
    QString why;
    if (!openRegularFile(file, options.path, why)) {
        printError("replay", QStringLiteral("cannot read %1: %2").arg(name, why));
        return std::nullopt;
    }
    ReplayPlan plan;
    const QByteArray start = file.peek(static_cast<qint64>(kCaptureMagic.size()));
    plan.capture = static_cast<std::size_t>(start.size()) == kCaptureMagic.size() && isCapture(viewOf(start));
    if (!(plan.capture ? checkCapture(name, file, plan) : checkRawBytes(name, file, plan)))
        return std::nullopt;
    if (plan.highByte && options.line.dataBits == 7) {
        printError("replay",
                   QStringLiteral("%1 holds a byte above 127 (%2 at offset %3%4), which a 7-bit line (--line %5) cannot carry")
                       .arg(name)
                       .arg(plan.highByte->second)
                       .arg(plan.highByte->first)
                       .arg(plan.capture ? QStringLiteral(" of the bytes received") : QString())
                       .arg(QString::fromStdString(options.line.framingName())));
        status = kExitUsage;
        return std::nullopt;
    }
    return plan;
}

// The bytes of a raw file, a block at a time from the place asked for.
class RawBytes {
public:
    explicit RawBytes(QFile& file) : m_file(file) {}
    // Up to `most` bytes from `at`, fewer at the end of a block; none when the file no longer has them.
    QByteArray from(qint64 at, qint64 most)
    {
        if (at < m_start || at >= m_start + m_block.size()) {
            m_start = at;
            m_block = m_file.seek(at) ? m_file.read(kReadBlock) : QByteArray();
        }
        const qint64 offset = at - m_start;
        return m_block.mid(offset, std::min(most, m_block.size() - offset));
    }

private:
    QFile& m_file;
    qint64 m_start = 0;
    QByteArray m_block;
};

// A capture's deliveries in order, a block of the file at a time; after the last, the first again.
class CaptureDeliveries {
public:
    struct Delivery {
        qint64 micros = 0;
        QByteArray bytes;
    };
    CaptureDeliveries(QFile& file, qint64 count) : m_file(file), m_count(count) {}

    // Nothing when the file no longer holds it: it changed since it was checked.
    std::optional<Delivery> next()
    {
        if (m_taken == m_count) {
            m_taken = 0;
            m_reader = CaptureReader();
            m_ready.clear();
            if (!m_file.seek(0))
                return std::nullopt;
        }
        while (m_ready.empty()) {
            const QByteArray block = m_file.read(kReadBlock);
            const bool taken = !block.isEmpty() && m_reader.take(viewOf(block), [this](std::uint64_t t, std::string_view b) {
                m_ready.push_back({static_cast<qint64>(t), QByteArray(b.data(), static_cast<qsizetype>(b.size()))});
            });
            if (!taken)
                return std::nullopt;
        }
        Delivery d = std::move(m_ready.front());
        m_ready.pop_front();
        ++m_taken;
        return d;
    }

private:
    QFile& m_file;
    const qint64 m_count;
    qint64 m_taken = 0;
    CaptureReader m_reader;
    std::deque<Delivery> m_ready;  // read and not yet played: at most a block's worth
};

// Writes the file on a timer: a capture's deliveries at their times, raw bytes at the line's pace.
class Replayer {
public:
    Replayer(const ReplayOptions& options, const ReplayPlan& plan, QFile& file, CommPortDriver& cpDrv, Outcome& outcome);
    void start() { m_tick.start(0); }

private:
    void tick();
    void playDeliveries();
    void playBytes();
    qint64 dueAt(const CaptureDeliveries::Delivery& d) const;
    void changed();

    const ReplayOptions& m_options;
    const ReplayPlan& m_plan;
    CommPortDriver& m_cpDrv;
    Outcome& m_outcome;
    const LinePace m_pace;
    RawBytes m_raw;
    CaptureDeliveries m_deliveries;
    std::optional<CaptureDeliveries::Delivery> m_next;  // read, not yet written
    qint64 m_round = 1;
    qint64 m_played = 0;   // deliveries, counting every round of a loop
    qint64 m_written = 0;  // raw bytes, counting every round of a loop
    QElapsedTimer m_clock;
    QTimer m_tick;
};

Replayer::Replayer(const ReplayOptions& options, const ReplayPlan& plan, QFile& file, CommPortDriver& cpDrv,
                   Outcome& outcome)
    : m_options(options)
    , m_plan(plan)
    , m_cpDrv(cpDrv)
    , m_outcome(outcome)
    , m_pace(options.line, options.speed)
    , m_raw(file)
    , m_deliveries(file, plan.deliveries)
{
    // A capture: the first delivery goes at once and every other one at its distance from the first;
    // a loop starts again after the gap that came before the last delivery (the line's time of
    // its bytes when there is one delivery), so that a scale's rhythm goes on across rounds.
    if (plan.capture) {
        const LineSettings& line = options.line;
        const qint64 lineTime = static_cast<qint64>(
            std::ceil(1e6 * static_cast<double>(plan.lastSize) * line.bitsPerByte() / line.baudRate));
        const qint64 lastGap = plan.lastMicros - plan.beforeLastMicros;
        m_round = plan.lastMicros - plan.firstMicros + std::max<qint64>({lastGap, lineTime, 1});
    }
    file.seek(0);
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] { tick(); });
}

// When a delivery is due, in microseconds from the first, counting the rounds played before. Every
// time is at most 2^53 microseconds; a loop's rounds or a slow speed could still go beyond what a
// count holds, so the time is reckoned in a double and held below that.
qint64 Replayer::dueAt(const CaptureDeliveries::Delivery& d) const
{
    const double rounds = static_cast<double>(m_played / m_plan.deliveries);
    const double t = (rounds * static_cast<double>(m_round) + static_cast<double>(d.micros - m_plan.firstMicros))
                     / m_options.speed;
    constexpr double kFar = 4e18;  // over a hundred thousand years
    return static_cast<qint64>(std::clamp(t, -kFar, kFar));
}

// The file was checked whole before it was played; what it holds now is another file.
void Replayer::changed()
{
    printError("replay", shownPath(m_options.path) + QStringLiteral(" changed while it was played: it was left there"));
    m_outcome.finish(kExitFailure);
}

void Replayer::tick()
{
    if (m_outcome.done)
        return;
    // The time starts with the first byte, and every tick reckons from there, so that late
    // ticks never add up to a slower line.
    if (!m_clock.isValid())
        m_clock.start();
    if (m_plan.capture)
        playDeliveries();
    else
        playBytes();
}

void Replayer::playDeliveries()
{
    const bool fastest = m_options.speed == 0;
    const qint64 count = m_plan.deliveries;
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    qint64 burst = 0;
    while (m_options.loop || m_played < count) {
        if (!m_next && !(m_next = m_deliveries.next())) {
            changed();
            return;
        }
        if (fastest ? burst >= kReplayBlock : dueAt(*m_next) > now)
            break;
        if (!m_next->bytes.isEmpty() && !sendOrEnd(m_cpDrv, "replay", m_next->bytes, m_outcome))
            return;
        burst += m_next->bytes.size();
        ++m_played;
        m_next.reset();
    }
    if (!m_options.loop && m_played == count) {
        m_outcome.finish(kExitOk);
        return;
    }
    const qint64 wait = fastest ? 0 : dueAt(*m_next) - m_clock.nsecsElapsed() / 1000;
    m_tick.start(static_cast<int>(std::clamp<qint64>((wait + 999) / 1000, 0, std::numeric_limits<int>::max())));
}

void Replayer::playBytes()
{
    const bool fastest = m_options.speed == 0;
    const qint64 size = m_plan.size;
    qint64 due = fastest ? m_written + kReplayBlock
                         : static_cast<qint64>(m_pace.bytesDue(std::chrono::nanoseconds(m_clock.nsecsElapsed())));
    if (!m_options.loop)
        due = std::min(due, size);
    while (m_written < due) {
        const qint64 at = m_written % size;
        const QByteArray piece = m_raw.from(at, std::min(due - m_written, size - at));
        if (piece.isEmpty()) {
            changed();
            return;
        }
        if (!sendOrEnd(m_cpDrv, "replay", piece, m_outcome))
            return;
        m_written += piece.size();
    }
    if (!m_options.loop && m_written == size) {
        m_outcome.finish(kExitOk);
        return;
    }
    m_tick.start(fastest ? 0 : kReplayTickMs);
}

}  // namespace

Parsed<ReplayOptions> parseReplay(const QStringList& arguments)
{
    QCommandLineParser parser;
    addPortOption(parser);
    addLineOptions(parser);
    parser.addPositionalArgument("FILE", "A capture of 'p03 listen --capture', or a file of raw bytes (a regular "
                                         "file: it is checked whole before it is played).");
    parser.addOption({"speed", "Pace: 1 (default) as recorded or the line's own, 2 twice as fast, 0.5 half; 0 "
                               "as fast as the port takes the bytes.", "X"});
    parser.addOption({"loop", "Start again at the end, until interrupted."});
    if (auto stop = parseArguments(parser, arguments, "replay",
                                   "Writes a capture to a serial port at the pace it was recorded: every "
                                   "delivery at its time. A file of raw bytes goes at the pace of the line: "
                                   "every byte takes the time of its start, data, parity and stop bits. "
                                       + lineHelp(),
                                   1))
        return *stop;
    QStringList errors;
    const auto port = readPort(parser, "replay", errors);
    if (!port)
        return usageError(errors);
    if (parser.positionalArguments().isEmpty())
        return usageError("a FILE to replay is needed (see: p03 replay --help)");
    QString error;
    const auto line = readLine(parser, error);
    if (!line)
        return usageError(error);
    const auto speed = numberOption(parser, "speed", 1, [](double x) { return x >= 0 && x <= 1000; },
                                    "a number from 0 to 1000", errors);
    if (!speed)
        return usageError(errors);
    return ReplayOptions{*port, *line, *speed, parser.isSet("loop"), parser.positionalArguments().first()};
}

int runReplay(const ReplayOptions& options)
{
    int status = kExitOk;
    QFile file;
    const auto plan = checkReplay(options, file, status);
    if (!plan)
        return status;

    QuitOnSignal quit;  // before the port is open, as for send
    CommPortDriver cpDrv;
    if (!openPort(cpDrv, "replay", options.port, options.line))
        return kExitFailure;
    Outcome outcome;
    endWhenLost(cpDrv, "replay", outcome);
    Replayer replayer(options, *plan, file, cpDrv, outcome);
    watchSignals(quit, [&outcome] { outcome.finish(kExitOk); });

    replayer.start();
    QCoreApplication::exec();
    cpDrv.ClosePort();
    return outcome.status;
}

}  // namespace p03::cli
