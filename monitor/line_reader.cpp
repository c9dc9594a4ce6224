#include "line_reader.h"

#include "capture_format.h"
#include "live_commands.h"
#include "live_source.h"
#include "regular_file.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace monitor {

namespace {

// A capture is read whole before it plays; one bigger than this is refused rather than fill
// the memory (an hour at 115200 baud is about 40 MiB).
constexpr qint64 kMaxCaptureBytes = 512LL * 1024 * 1024;

}  // namespace

namespace {

std::optional<p03::Dialect> namedDialect(DialectChoice dialect)
{
    if (dialect == DialectChoice::Auto)
        return std::nullopt;
    return dialect == DialectChoice::Classic ? p03::Dialect::Classic : p03::Dialect::Standard;
}

// The window writes numbers with the user's separator itself, from the readings.
p03::FrameSettings frameSettings(DialectChoice dialect)
{
    p03::FrameSettings frames;
    frames.dialect = namedDialect(dialect);
    return frames;
}

}  // namespace

LineReader::LineReader(QObject* parent)
    : QObject(parent)
    , m_source(new p03::LiveSource(this))
    , m_commands(nullptr)
    , m_flush(new QTimer(this))
    , m_player(new QTimer(this))
{
    m_clock.start();
    for (QTimer* t : {m_flush, m_player}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(m_source, &p03::LiveSource::delivered, this,
            [this](std::chrono::system_clock::time_point time, const char* data, quint32 size) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
                m_pendingRaw.push_back({static_cast<qint64>(ms), QByteArray(data, static_cast<int>(size)), false});
                flushSoon();
            });
    connect(m_source, &p03::LiveSource::frameRead, this,
            [this](const p03::DecodedBatch&, const p03::Reading& reading, std::uint64_t micros) { takeFrame(reading, micros); });
    connect(m_source, &p03::LiveSource::dialectDecided, this, [this](const p03::DialectDecision& decision) {
        flush();  // the frames before the decision go first
        emit dialectDecided(decision);
    });
    connect(m_source, &p03::LiveSource::stateChanged, this, &LineReader::onSourceState);
    connect(m_source, &p03::LiveSource::captureFailed, this,
            [this](const QString& reason) { emit recordingChanged(false, reason); });
    connect(m_flush, &QTimer::timeout, this, &LineReader::flush);
    connect(m_player, &QTimer::timeout, this, &LineReader::playNext);
    // Made after the frames are taken, so that the frame which showed what became of a command
    // reaches the window before the verdict does.
    m_commands = new p03::LiveCommands(*m_source, this);
    connect(m_commands, &p03::LiveCommands::event, this, [this](const p03::CommandEvent& event) {
        flush();
        emit commandEvent(event);
    });
}

LineReader::~LineReader() = default;

std::uint64_t LineReader::micros() const
{
    return static_cast<std::uint64_t>(m_clock.nsecsElapsed() / 1000);
}

void LineReader::setStatus(LinkState state, const p03::LinkFailure& failure)
{
    m_status.state = state;
    m_status.failure = failure;
    m_status.reconnects = m_source->reconnects();
    m_status.playingRaw = state == LinkState::Playing && m_playingRaw;
    m_status.speed = m_speed;
    m_status.cutBytes = state == LinkState::Playing ? m_end.cutBytes : 0;
    flush();  // what came before the change goes first
    emit statusChanged(m_status);
}

void LineReader::onSourceState()
{
    switch (m_source->state()) {
    case p03::LiveSource::State::Connecting:
        // Each new try of a connection that went away is still a reconnection.
        if (m_status.state != LinkState::Reconnecting)
            setStatus(LinkState::Opening);
        break;
    case p03::LiveSource::State::Open:
        setStatus(LinkState::Open);
        break;
    case p03::LiveSource::State::Waiting:
        setStatus(LinkState::Reconnecting, m_source->failure());
        break;
    case p03::LiveSource::State::Failed:
        setStatus(LinkState::Failed, m_source->failure());
        break;
    case p03::LiveSource::State::Closed:
        break;
    }
}

void LineReader::open(const SourceSettings& settings)
{
    close();
    p03::LiveSettings live;
    live.port = settings.port;
    live.line = settings.line;
    live.frames = frameSettings(settings.dialect);
    // A port that goes away is opened again with the same settings as soon as its path is back;
    // one that cannot be opened at all is the user's to choose again, not one to wait for.
    live.reconnect = true;
    live.waitForDevice = false;
    live.lookMs = kReconnectPollMs;
    m_source->open(live);
}

void LineReader::close()
{
    stopPlaying();
    m_source->close();
    if (m_status.state != LinkState::Closed)
        setStatus(LinkState::Closed);
}

void LineReader::takeFrame(const p03::Reading& reading, std::uint64_t micros)
{
    FrameRow row;
    row.reading = reading;
    if (m_status.state == LinkState::Playing) {
        // A played file's own time: the reader is given the recorded times.
        row.recordedMicros = static_cast<std::int64_t>(std::min<std::uint64_t>(micros, std::numeric_limits<std::int64_t>::max()));
        ++m_end.frames;
    }
    m_pendingFrames.push_back(std::move(row));
    flushSoon();
}

void LineReader::flushSoon()
{
    if (!m_flush->isActive())
        m_flush->start(kBatchMs);
}

void LineReader::flush()
{
    m_flush->stop();
    if (!m_pendingRaw.isEmpty()) {
        emit rawRead(m_pendingRaw);
        m_pendingRaw.clear();
    }
    if (!m_pendingFrames.isEmpty()) {
        m_batchesAhead.fetch_add(1, std::memory_order_relaxed);
        emit framesRead(m_pendingFrames);
        m_pendingFrames.clear();
    }
}

void LineReader::startRecording(const QString& path)
{
    stopRecording();
    if (m_source->startCapture(path))
        emit recordingChanged(true, path);
    else
        emit recordingChanged(false, m_source->captureError());
}

void LineReader::stopRecording()
{
    if (!m_source->capturing())
        return;
    m_source->stopCapture();
    emit recordingChanged(false, QString());
}

void LineReader::play(const QString& path, DialectChoice dialect, const p03::LineSettings& line)
{
    close();
    m_end = PlaybackEnd{};
    m_end.path = path;
    // Only a regular file: a FIFO would hold the reader at its open, a device never end.
    QFile file;
    QString why;
    if (!p03::openRegularFile(file, path, why, &m_end.notRegular)) {
        endPlayback(PlaybackEnd::Unreadable, why);
        return;
    }
    if (file.size() > kMaxCaptureBytes) {
        endPlayback(PlaybackEnd::Unreadable, QStringLiteral("larger than %1 MiB").arg(kMaxCaptureBytes / 1048576));
        return;
    }
    const QByteArray all = file.readAll();
    m_playing.clear();
    m_playStart.reset();
    const std::string_view bytes(all.constData(), static_cast<std::size_t>(all.size()));
    m_playingRaw = !p03::isCapture(bytes);
    m_end.raw = m_playingRaw;
    if (!m_playingRaw) {
        p03::CaptureReader reader;
        qint64 whole = 0;
        const bool ok = reader.take(bytes, [this, &whole](std::uint64_t micros, std::string_view delivery) {
            m_playing.push_back({micros, QByteArray(delivery.data(), static_cast<int>(delivery.size()))});
            whole += static_cast<qint64>(p03::kCaptureRecordHeaderSize + delivery.size());
        });
        if (!ok) {
            m_playing.clear();
            endPlayback(PlaybackEnd::Unreadable, QString::fromStdString(reader.error()));
            return;
        }
        // What a capture cut short (a full disk, a killed recorder) holds after its last whole
        // delivery, which is played; the window says so.
        m_playStart = reader.startUnixMicros();
        m_end.headerCut = !reader.headerRead();
        m_end.cutBytes = reader.headerRead() ? all.size() - static_cast<qint64>(reader.headerSize()) - whole : all.size();
    } else {
        playRawBytes(all, line);
    }
    if (m_playing.empty()) {
        endPlayback(PlaybackEnd::NoDelivery);
        return;
    }
    m_source->startPlaying(frameSettings(dialect), m_playStart);
    m_playIndex = 0;
    m_anchorClock = micros();
    m_anchorRecorded = m_playing.front().micros;
    setStatus(LinkState::Playing);
    playNext();
}

void LineReader::setSpeed(PlaySpeed speed)
{
    if (speed == m_speed)
        return;
    // From here on at the new speed, from where the playing is.
    m_speed = speed;
    if (m_status.state != LinkState::Playing)
        return;
    m_anchorClock = micros();
    m_anchorRecorded = m_playIndex > 0 ? m_playing[m_playIndex - 1].micros : m_playing.front().micros;
    setStatus(LinkState::Playing);
    m_player->stop();
    playNext();
}

// Raw bytes come as the line would bring them: in pieces at the line's pace, each delivered when
// its last byte has come. Small pieces keep the window drawing as they come, however large the file.
void LineReader::playRawBytes(const QByteArray& all, const p03::LineSettings& line)
{
    // At 9600 baud and 10 bits a byte this is 0.00096, so a piece ending at byte 96 is due after
    // about 100 ms. The lower limit of 1 keeps the loop moving on a line too slow to bring a whole
    // byte in one batch interval.
    const double bytesPerMicro = static_cast<double>(line.baudRate) / line.bitsPerByte() / 1e6;
    const qint64 piece = std::clamp<qint64>(static_cast<qint64>(bytesPerMicro * kBatchMs * 1000), 1, kRawPieceBytes);
    for (qint64 at = 0; at < all.size(); at += piece) {
        const qint64 end = std::min<qint64>(at + piece, all.size());
        m_playing.push_back({static_cast<std::uint64_t>(std::ceil(static_cast<double>(end) / bytesPerMicro)),
                             all.mid(at, end - at)});
    }
}

// Hands over the next delivery when it is due; false when it is not yet (the timer is set).
bool LineReader::playOne()
{
    const Delivery& d = m_playing[m_playIndex];
    // A time that goes back (a capture joined from two) is due at once, and the rest is reckoned
    // from it.
    if (d.micros < m_anchorRecorded) {
        m_anchorRecorded = d.micros;
        m_anchorClock = micros();
    }
    if (m_speed != PlaySpeed::Fastest) {
        const double speed = m_speed == PlaySpeed::Ten ? 10 : 1;
        const auto due = static_cast<qint64>(m_anchorClock)
                         + static_cast<qint64>(static_cast<double>(d.micros - m_anchorRecorded) / speed);
        const qint64 wait = due - static_cast<qint64>(micros());
        if (wait > 0) {
            m_player->start(static_cast<int>(std::clamp<qint64>((wait + 999) / 1000, 0, std::numeric_limits<int>::max())));
            return false;
        }
    }
    ++m_playIndex;
    m_end.deliveries = static_cast<qint64>(m_playIndex);
    m_end.lastMicros = static_cast<std::int64_t>(std::min<std::uint64_t>(d.micros, std::numeric_limits<std::int64_t>::max()));
    if (m_playStart)
        m_pendingRaw.push_back({(*m_playStart + static_cast<qint64>(d.micros)) / 1000, d.bytes, false});
    else
        m_pendingRaw.push_back({static_cast<qint64>(d.micros / 1000), d.bytes, true});
    m_source->playDelivery(d.micros, d.bytes.constData(), static_cast<quint32>(d.bytes.size()));
    flushSoon();
    return true;
}

void LineReader::playNext()
{
    QElapsedTimer slice;
    slice.start();
    while (m_playIndex < m_playing.size()) {
        if (m_speed == PlaySpeed::Fastest) {
            // Between slices the reader's events run (a close, another file), and the window
            // catches up with what it was given.
            if (slice.elapsed() >= kFastSliceMs || (m_throttled && m_batchesAhead.load(std::memory_order_relaxed) > kFastBatchesAhead)) {
                flush();
                m_player->start(m_throttled && m_batchesAhead.load(std::memory_order_relaxed) > kFastBatchesAhead ? 5 : 0);
                return;
            }
        }
        if (!playOne())
            return;
    }
    m_source->close();  // what waits is handed over while the recording's times still count
    m_playing.clear();
    m_playIndex = 0;
    setStatus(LinkState::Closed);
    endPlayback(PlaybackEnd::PlayedToEnd);
}

void LineReader::endPlayback(PlaybackEnd::Kind kind, const QString& reason)
{
    m_end.kind = kind;
    m_end.reason = reason;
    emit playbackFinished(m_end);
}

void LineReader::stopPlaying()
{
    if (m_status.state != LinkState::Playing)
        return;
    m_player->stop();
    m_source->close();  // while the capture's times still count
    m_playing.clear();
    m_playIndex = 0;
    setStatus(LinkState::Closed);
    endPlayback(PlaybackEnd::Stopped);
}

void LineReader::command(p03::IndicatorCommand command)
{
    m_commands->send(command, QStringLiteral("monitor"));
}

MonitorLink::MonitorLink(QObject* parent)
    : QObject(parent)
    , m_reader(new LineReader)
{
    registerMonitorTypes();
    m_thread.setObjectName(QStringLiteral("line reader"));
    m_reader->setThrottled(true);
    m_reader->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    m_thread.start();
}

MonitorLink::~MonitorLink()
{
    // Blocks until the source is shut and the recording closed; calls queued earlier run first. It
    // would deadlock if the destructor ran on the reader's own thread.
    QMetaObject::invokeMethod(m_reader, [r = m_reader] { r->close(); r->stopRecording(); },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    // A QThread must not be destroyed while it is still running.
    m_thread.wait();
}

void MonitorLink::open(const SourceSettings& settings)
{
    // The settings are captured by value because the call runs later, when the caller's own may be
    // gone. The methods below do the same with their arguments.
    QMetaObject::invokeMethod(m_reader, [r = m_reader, settings] { r->open(settings); }, Qt::QueuedConnection);
}

void MonitorLink::close()
{
    QMetaObject::invokeMethod(m_reader, [r = m_reader] { r->close(); }, Qt::QueuedConnection);
}

void MonitorLink::startRecording(const QString& path)
{
    QMetaObject::invokeMethod(m_reader, [r = m_reader, path] { r->startRecording(path); }, Qt::QueuedConnection);
}

void MonitorLink::stopRecording()
{
    QMetaObject::invokeMethod(m_reader, [r = m_reader] { r->stopRecording(); }, Qt::QueuedConnection);
}

void MonitorLink::play(const QString& path, DialectChoice dialect, const p03::LineSettings& line)
{
    QMetaObject::invokeMethod(m_reader, [r = m_reader, path, dialect, line] { r->play(path, dialect, line); },
                              Qt::QueuedConnection);
}

void MonitorLink::setSpeed(PlaySpeed speed)
{
    QMetaObject::invokeMethod(m_reader, [r = m_reader, speed] { r->setSpeed(speed); }, Qt::QueuedConnection);
}

void MonitorLink::command(p03::IndicatorCommand command)
{
    QMetaObject::invokeMethod(m_reader, [r = m_reader, command] { r->command(command); }, Qt::QueuedConnection);
}

void registerMonitorTypes()
{
    qRegisterMetaType<p03::CommandEvent>();
    qRegisterMetaType<FrameRow>();
    qRegisterMetaType<QVector<FrameRow>>();
    qRegisterMetaType<RawChunk>();
    qRegisterMetaType<QVector<RawChunk>>();
    qRegisterMetaType<SourceSettings>();
    qRegisterMetaType<LinkStatus>();
    qRegisterMetaType<PlaySpeed>();
    qRegisterMetaType<PlaybackEnd>();
    qRegisterMetaType<p03::DialectDecision>();
}

}  // namespace monitor
