#include "line_reader.h"

#include "CommPortDriver.h"
#include "capture_format.h"
#include "dialect_reader.h"
#include "reopening_port.h"
#include "tcp_source.h"

#include <QDateTime>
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

LineReader::LineReader(QObject* parent)
    : QObject(parent)
    , m_serial(new CommPortDriver(this))
    , m_tcp(new TcpSource(this))
    , m_settle(new QTimer(this))
    , m_flush(new QTimer(this))
    , m_reopening(new ReopeningPort(*m_serial, this))
    , m_player(new QTimer(this))
{
    m_clock.start();
    m_serial->setDeliveryMode(CommPortDriver::Delivery::OnArrival);
    m_tcp->setReconnect(true);
    for (QTimer* t : {m_settle, m_flush, m_player}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    // A port that goes away is opened again with the same settings as soon as its path is back.
    m_reopening->setReopen(true);
    m_reopening->setLookInterval(kReconnectPollMs);

    connect(m_serial, &CommPortDriver::ReceiveData, this,
            [this](const char* data, quint32 size) { deliver(micros(), data, size); });
    connect(m_tcp, &TcpSource::ReceiveData, this,
            [this](const char* data, quint32 size) { deliver(micros(), data, size); });
    connect(m_reopening, &ReopeningPort::lost, this, [this] {
        settle();
        setStatus(LinkState::Reconnecting, m_serial->error(), m_serial->errorString());
    });
    connect(m_reopening, &ReopeningPort::opened, this, [this] {
        ++m_reconnects;
        setStatus(LinkState::Open);
    });
    connect(m_tcp, &TcpSource::stateChanged, this, [this](TcpSource::State state) {
        switch (state) {
        case TcpSource::State::Connecting:
            if (m_status.state != LinkState::Reconnecting)
                setStatus(LinkState::Opening);
            break;
        case TcpSource::State::Connected:
            m_reconnects = m_tcp->connections() - 1;
            setStatus(LinkState::Open);
            break;
        case TcpSource::State::Waiting:
            settle();
            setStatus(LinkState::Reconnecting, m_tcp->error(), m_tcp->errorString());
            break;
        case TcpSource::State::Closed:
            break;
        }
    });
    connect(m_settle, &QTimer::timeout, this, &LineReader::onSettle);
    connect(m_flush, &QTimer::timeout, this, &LineReader::flush);
    connect(m_player, &QTimer::timeout, this, &LineReader::playNext);
}

LineReader::~LineReader() = default;

std::uint64_t LineReader::micros() const
{
    return static_cast<std::uint64_t>(m_clock.nsecsElapsed() / 1000);
}

void LineReader::setStatus(LinkState state, int error, const QString& reason)
{
    m_status.state = state;
    m_status.tcp = m_isTcp;
    m_status.error = error;
    m_status.reason = reason;
    m_status.reconnects = m_reconnects;
    m_status.playingRaw = state == LinkState::Playing && m_playingRaw;
    m_status.speed = m_speed;
    m_status.cutBytes = state == LinkState::Playing ? m_end.cutBytes : 0;
    flush();  // what came before the change goes first
    emit statusChanged(m_status);
}

void LineReader::newDecoder(DialectChoice dialect)
{
    // The window writes numbers with the user's separator itself, from the readings.
    std::optional<p03::Dialect> named;
    if (dialect != DialectChoice::Auto)
        named = dialect == DialectChoice::Classic ? p03::Dialect::Classic : p03::Dialect::Standard;
    m_decoder = std::make_unique<p03::ChosenDialectReader>(named, ".");
    m_decisions = 0;
    m_settle->stop();
}

void LineReader::open(const SourceSettings& settings)
{
    close();
    m_settings = settings;
    m_reconnects = 0;
    m_isTcp = TcpSource::isTcpAddress(settings.port);
    newDecoder(settings.dialect);
    if (m_isTcp) {
        if (!m_tcp->open(settings.port))
            setStatus(LinkState::Failed, m_tcp->error(), m_tcp->errorString());
        return;
    }
    m_serial->setPortName(settings.port);
    m_serial->setLine(settings.line);
    if (m_reopening->open()) {
        setStatus(LinkState::Open);
        return;
    }
    // A port that cannot be opened at all is the user's to choose again, not one to wait for.
    m_reopening->close();
    setStatus(LinkState::Failed, m_serial->error(), m_serial->errorString());
}

void LineReader::close()
{
    stopPlaying();
    settle();
    m_reopening->close();
    m_tcp->close();
    if (m_status.state != LinkState::Closed)
        setStatus(LinkState::Closed);
}

void LineReader::deliver(std::uint64_t now, const char* data, quint32 size)
{
    if (m_record)
        writeRecord(now, data, size);
    m_pendingRaw.push_back({QDateTime::currentMSecsSinceEpoch(), QByteArray(data, static_cast<int>(size)), false});
    decodeAt(now, data, size);
}

p03::ReceiveLogic::BatchSink LineReader::frameSink(std::uint64_t eventMicros)
{
    const bool recorded = m_status.state == LinkState::Playing;
    const qint64 wallUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    return [this, recorded, wallUs, eventMicros](const p03::DecodedBatch& batch) {
        FrameRow row;
        row.reading = p03::makeReading(batch);
        // The frame's last byte came with the delivery the reader says, which may be one or more
        // before this event (a frame waiting for a checksum that never came, frames held back
        // until the dialect was decided).
        const std::uint64_t at = std::min(m_decoder->batchMicros(), eventMicros);
        if (recorded) {
            // A played file's own time: the reader is given the recorded times, and a capture that
            // says when it started gives the clock's too.
            row.recordedMicros = static_cast<std::int64_t>(std::min<std::uint64_t>(at, std::numeric_limits<std::int64_t>::max()));
            if (m_playStart)
                row.reading.time = std::chrono::system_clock::time_point(std::chrono::microseconds(*m_playStart + *row.recordedMicros));
            ++m_end.frames;
        } else {
            const qint64 us = wallUs - static_cast<qint64>(eventMicros - at);
            row.reading.time = std::chrono::system_clock::time_point(std::chrono::microseconds(us));
        }
        m_pendingFrames.push_back(std::move(row));
    };
}

void LineReader::noteDecision()
{
    const p03::AutoDialectReader* a = m_decoder ? m_decoder->chooser() : nullptr;
    if (!a || a->decisionChanges() == m_decisions)
        return;
    m_decisions = a->decisionChanges();
    flush();  // the frames before the decision go first
    emit dialectDecided(a->decision());
}

void LineReader::decodeAt(std::uint64_t now, const char* data, quint32 size)
{
    if (!m_decoder)
        return;
    m_decoder->receiveAt(now, data, size, frameSink(now));
    noteDecision();
    armSettle();
    if (!m_flush->isActive())
        m_flush->start(kBatchMs);
}

// During playback the capture's own times count, as decode reckons them: the wait is measured
// from the last delivery played.
std::uint64_t LineReader::decoderTime() const
{
    return m_status.state == LinkState::Playing && m_playIndex > 0 ? m_playing[m_playIndex - 1].micros : micros();
}

void LineReader::armSettle()
{
    const auto due = m_decoder ? m_decoder->settlesAt() : std::nullopt;
    if (!due) {
        m_settle->stop();
        return;
    }
    const std::uint64_t now = decoderTime();
    m_settle->start(static_cast<int>(*due > now ? (*due - now + 999) / 1000 : 0));
}

void LineReader::onSettle()
{
    if (!m_decoder)
        return;
    const auto due = m_decoder->settlesAt();
    if (!due)
        return;
    // The timer only wakes the reader up: the wait is reckoned from the deliveries' times.
    const std::uint64_t until = std::max(*due, decoderTime());
    m_decoder->quietUntil(until, frameSink(until));
    noteDecision();
    flush();
    armSettle();
}

void LineReader::settle()
{
    m_settle->stop();
    if (!m_decoder)
        return;
    m_decoder->finish(frameSink(decoderTime()));
    noteDecision();
    flush();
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
    auto file = std::make_unique<QFile>(path);
    // The recording's time 0 is now: its header says when that was on the clock.
    m_recordStart = micros();
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const std::string header = p03::captureHeader(std::chrono::duration_cast<std::chrono::microseconds>(wall).count());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file->write(header.data(), static_cast<qint64>(header.size())) != static_cast<qint64>(header.size())
        || !file->flush()) {
        emit recordingChanged(false, file->errorString());
        return;
    }
    m_record = std::move(file);
    emit recordingChanged(true, path);
}

void LineReader::stopRecording()
{
    if (!m_record)
        return;
    m_record.reset();
    emit recordingChanged(false, QString());
}

void LineReader::writeRecord(std::uint64_t now, const char* data, quint32 size)
{
    m_recordBuffer.clear();
    p03::appendCaptureRecord(m_recordBuffer, now - m_recordStart, std::string_view(data, size));
    // Whole and flushed at once, so that a recording cut short keeps every delivery before.
    if (m_record->write(m_recordBuffer.data(), static_cast<qint64>(m_recordBuffer.size()))
            != static_cast<qint64>(m_recordBuffer.size())
        || !m_record->flush()) {
        const QString reason = m_record->errorString();
        m_record.reset();
        emit recordingChanged(false, reason);
    }
}

void LineReader::play(const QString& path, DialectChoice dialect, const p03::LineSettings& line)
{
    close();
    m_end = PlaybackEnd{};
    m_end.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        endPlayback(PlaybackEnd::Unreadable, file.errorString());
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
    m_isTcp = false;
    m_reconnects = 0;
    newDecoder(dialect);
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
    decodeAt(d.micros, d.bytes.constData(), static_cast<quint32>(d.bytes.size()));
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
    settle();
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
    settle();  // while the capture's times still count
    m_playing.clear();
    m_playIndex = 0;
    setStatus(LinkState::Closed);
    endPlayback(PlaybackEnd::Stopped);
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
    QMetaObject::invokeMethod(m_reader, [r = m_reader] { r->close(); r->stopRecording(); },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void MonitorLink::open(const SourceSettings& settings)
{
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

void registerMonitorTypes()
{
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
