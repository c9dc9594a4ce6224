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
#include <limits>
#include <vector>

namespace p03::cli {

namespace {

// Replay writes what is due every few milliseconds; at speed 0, blocks of this size.
constexpr int kReplayTickMs = 5;
constexpr qint64 kReplayBlock = 4096;

// What a file holds to replay. A capture is played delivery by delivery at its recorded times;
// bytes holds what they carry.
struct ReplayInput {
    struct Delivery {
        qint64 micros;
        qsizetype at, size;  // its bytes in bytes: a capture of days is held once
    };
    QByteArray bytes;
    std::vector<Delivery> deliveries;  // a capture's only
    bool capture = false;
};

std::string_view viewOf(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The deliveries of the capture in input.bytes, which then holds what they carry; false once it
// has said why the capture cannot be played.
bool readCapture(const QString& path, ReplayInput& input)
{
    CaptureReader reader;
    QByteArray carried;
    const bool readable = reader.take(viewOf(input.bytes), [&](std::uint64_t micros, std::string_view b) {
        input.deliveries.push_back({static_cast<qint64>(micros), carried.size(), static_cast<qsizetype>(b.size())});
        carried.append(b.data(), static_cast<qsizetype>(b.size()));
    });
    if (!readable || !reader.headerRead()) {
        printError("replay", readable ? QString::fromStdString(" is a capture cut short in " + reader.cut()).prepend(path)
                                      : path + QString::fromStdString(" is " + reader.error()));
        return false;
    }
    if (!reader.cut().empty())
        printError("replay", QString::fromStdString(" ends in the middle of " + reader.cut() + ", which is left out")
                                 .prepend(path));
    input.bytes = std::move(carried);
    return true;
}

// A 7-bit line cannot carry a byte above 127: the first such byte of the input, said, or nothing.
std::optional<QString> eighthBitByte(const ReplayOptions& options, const ReplayInput& input)
{
    if (options.line.dataBits != 7)
        return std::nullopt;
    const auto& bytes = input.bytes;
    const auto high = std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    if (high == bytes.end())
        return std::nullopt;
    return QStringLiteral("%1 holds a byte above 127 (%2 at offset %3%4), which a 7-bit line (--line %5) cannot carry")
        .arg(options.path)
        .arg(static_cast<unsigned char>(*high))
        .arg(high - bytes.begin())
        .arg(input.capture ? QStringLiteral(" of the bytes received") : QString())
        .arg(QString::fromStdString(options.line.framingName()));
}

// The file's bytes to replay; nothing, with the exit status, once it has said why there are none.
std::optional<ReplayInput> loadReplay(const ReplayOptions& options, int& status)
{
    status = kExitFailure;
    QFile file(options.path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError("replay", QStringLiteral("cannot read %1: %2").arg(options.path, file.errorString()));
        return std::nullopt;
    }
    ReplayInput input;
    input.bytes = file.readAll();
    input.capture = isCapture(viewOf(input.bytes));
    if (input.capture && !readCapture(options.path, input))
        return std::nullopt;
    if (input.bytes.isEmpty()) {
        printError("replay", QString(input.capture ? "%1 holds no byte received: there is nothing to replay"
                                                   : "%1 is empty: there is nothing to replay")
                                 .arg(options.path));
        return std::nullopt;
    }
    if (const auto high = eighthBitByte(options, input)) {
        printError("replay", *high);
        status = kExitUsage;
        return std::nullopt;
    }
    return input;
}

// Writes the input on a timer: a capture's deliveries at their times, raw bytes at the line's pace.
class Replayer {
public:
    Replayer(const ReplayOptions& options, const ReplayInput& input, CommPortDriver& cpDrv, Outcome& outcome);
    void start() { m_tick.start(0); }

private:
    void tick();
    void playDeliveries();
    void playBytes();
    qint64 sinceFirst(qint64 i) const
    {
        return m_input.deliveries[static_cast<std::size_t>(i)].micros - m_input.deliveries.front().micros;
    }
    qint64 dueAt(qint64 n) const;

    const ReplayOptions& m_options;
    const ReplayInput& m_input;
    CommPortDriver& m_cpDrv;
    Outcome& m_outcome;
    const LinePace m_pace;
    const qint64 m_count;  // deliveries of a capture
    qint64 m_round = 1;
    qint64 m_played = 0;   // deliveries, counting every round of a loop
    qint64 m_written = 0;  // raw bytes, counting every round of a loop
    QElapsedTimer m_clock;
    QTimer m_tick;
};

Replayer::Replayer(const ReplayOptions& options, const ReplayInput& input, CommPortDriver& cpDrv, Outcome& outcome)
    : m_options(options)
    , m_input(input)
    , m_cpDrv(cpDrv)
    , m_outcome(outcome)
    , m_pace(options.line, options.speed)
    , m_count(static_cast<qint64>(input.deliveries.size()))
{
    // A capture: the first delivery goes at once and every other one at its distance from the first;
    // a loop starts again after the gap that came before the last delivery (the line's time of
    // its bytes when there is one delivery), so that a scale's rhythm goes on across rounds.
    if (m_count > 0) {
        const LineSettings& line = options.line;
        const qint64 lineTime = static_cast<qint64>(std::ceil(
            1e6 * static_cast<double>(input.deliveries.back().size) * line.bitsPerByte() / line.baudRate));
        const qint64 lastGap = m_count > 1 ? sinceFirst(m_count - 1) - sinceFirst(m_count - 2) : 0;
        m_round = sinceFirst(m_count - 1) + std::max<qint64>({lastGap, lineTime, 1});
    }
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] { tick(); });
}

// When the nth delivery written (counting every round) is due, in microseconds from the first.
qint64 Replayer::dueAt(qint64 n) const
{
    return static_cast<qint64>(static_cast<double>((n / m_count) * m_round + sinceFirst(n % m_count)) / m_options.speed);
}

void Replayer::tick()
{
    if (m_outcome.done)
        return;
    // The time starts with the first byte, and every tick reckons from there, so that late
    // ticks never add up to a slower line.
    if (!m_clock.isValid())
        m_clock.start();
    if (m_input.capture)
        playDeliveries();
    else
        playBytes();
}

void Replayer::playDeliveries()
{
    const bool fastest = m_options.speed == 0;
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    qint64 burst = 0;
    while ((m_options.loop || m_played < m_count) && (fastest ? burst < kReplayBlock : dueAt(m_played) <= now)) {
        const auto& d = m_input.deliveries[static_cast<std::size_t>(m_played % m_count)];
        const QByteArray piece = QByteArray::fromRawData(m_input.bytes.constData() + d.at, d.size);
        if (!piece.isEmpty() && !sendOrEnd(m_cpDrv, "replay", piece, m_outcome))
            return;
        burst += piece.size();
        ++m_played;
    }
    if (!m_options.loop && m_played == m_count) {
        m_outcome.finish(kExitOk);
        return;
    }
    const qint64 wait = fastest ? 0 : dueAt(m_played) - m_clock.nsecsElapsed() / 1000;
    m_tick.start(static_cast<int>(std::clamp<qint64>((wait + 999) / 1000, 0, std::numeric_limits<int>::max())));
}

void Replayer::playBytes()
{
    const bool fastest = m_options.speed == 0;
    const qint64 size = m_input.bytes.size();
    qint64 due = fastest ? m_written + kReplayBlock
                         : static_cast<qint64>(m_pace.bytesDue(std::chrono::nanoseconds(m_clock.nsecsElapsed())));
    if (!m_options.loop)
        due = std::min(due, size);
    while (m_written < due) {
        const qint64 at = m_written % size;
        const qint64 piece = std::min(due - m_written, size - at);
        if (!sendOrEnd(m_cpDrv, "replay", m_input.bytes.mid(at, piece), m_outcome))
            return;
        m_written += piece;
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
    parser.addPositionalArgument("FILE", "A capture of 'p03 listen --capture', or a file of raw bytes.");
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
    const auto input = loadReplay(options, status);
    if (!input)
        return status;

    QuitOnSignal quit;  // before the port is open, as for send
    CommPortDriver cpDrv;
    if (!openPort(cpDrv, "replay", options.port, options.line))
        return kExitFailure;
    Outcome outcome;
    endWhenLost(cpDrv, "replay", outcome);
    Replayer replayer(options, *input, cpDrv, outcome);
    watchSignals(quit, [&outcome] { outcome.finish(kExitOk); });

    replayer.start();
    QCoreApplication::exec();
    cpDrv.ClosePort();
    return outcome.status;
}

}  // namespace p03::cli
