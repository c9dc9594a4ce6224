#include "live_source.h"

#include "CommPortDriver.h"
#include "capture_format.h"
#include "reopening_port.h"
#include "tcp_source.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace p03 {

LiveSource::LiveSource(QObject* parent)
    : QObject(parent)
    , m_serial(new CommPortDriver(this))
    , m_reopening(new ReopeningPort(*m_serial, this))
    , m_tcp(new TcpSource(this))
    , m_settle(new QTimer(this))
    , m_take([this](const DecodedBatch& batch) { take(batch); })
{
    m_clock.start();
    freshReader();
    // Each frame goes on as soon as its bytes are in, not at the next tick of a poll.
    m_serial->setDeliveryMode(CommPortDriver::Delivery::OnArrival);
    m_settle->setSingleShot(true);
    m_settle->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    connect(m_settle, &QTimer::timeout, this, &LiveSource::settle);

    connect(m_serial, &CommPortDriver::ReceiveData, this, &LiveSource::receive);
    connect(m_reopening, &ReopeningPort::lost, this, [this] {
        m_failure = LinkFailure::of(*m_serial);
        dropReader();
        setState(m_reopening->isWaiting() ? State::Waiting : State::Failed);
    });
    connect(m_reopening, &ReopeningPort::opened, this, [this] {
        m_reconnects = m_reopening->reopenings();
        m_everOpen = true;
        m_failure = {};
        setState(State::Open);
    });
    connect(m_reopening, &ReopeningPort::openRefused, this, [this] {
        m_failure = LinkFailure::of(*m_serial);
        emit openRefused();
    });

    connect(m_tcp, &TcpSource::ReceiveData, this, &LiveSource::receive);
    connect(m_tcp, &TcpSource::stateChanged, this, [this](TcpSource::State state) {
        // A failure is told by failed(), after the source's state has changed.
        if (state == TcpSource::State::Connecting) {
            setState(State::Connecting);
        } else if (state == TcpSource::State::Connected) {
            if (m_everOpen)
                ++m_reconnects;
            m_everOpen = true;
            m_failure = {};
            setState(State::Open);
        }
    });
    connect(m_tcp, &TcpSource::failed, this, [this] {
        m_failure = LinkFailure::of(*m_tcp);
        dropReader();
        setState(m_tcp->state() == TcpSource::State::Waiting ? State::Waiting : State::Failed);
    });
}

LiveSource::~LiveSource()
{
    // Nothing the port does while it closes reaches a source half gone.
    for (QObject* part : std::initializer_list<QObject*>{m_serial, m_reopening, m_tcp})
        part->disconnect(this);
    m_reopening->close();
    m_tcp->close();
}

QString LiveSource::label() const
{
    return m_isTcp ? m_settings.port : CommPortDriver::devicePath(m_settings.port);
}

std::uint64_t LiveSource::skipped() const
{
    return m_skippedBefore + m_reader->skipped();
}

void LiveSource::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

bool LiveSource::open(const LiveSettings& settings)
{
    close();
    m_settings = settings;
    m_frames = settings.frames;
    m_isTcp = TcpSource::isTcpAddress(settings.port);
    m_failure = {};
    m_everOpen = false;
    m_reconnects = 0;
    m_skippedBefore = 0;
    m_taking = true;
    freshReader();
    if (m_isTcp) {
        m_tcp->setReconnect(settings.reconnect);
        m_tcp->setRetryWaits(settings.firstRetryMs, settings.maxRetryMs);
        if (m_tcp->open(settings.port))
            return true;
        m_failure = LinkFailure::of(*m_tcp);
        setState(State::Failed);
        return false;
    }
    m_serial->setPortName(settings.port);
    m_serial->setLine(settings.line);
    m_serial->setDtrOn(settings.dtr);
    m_serial->setRtsOn(settings.rts);
    m_reopening->setReopen(settings.reconnect);
    m_reopening->setLookInterval(settings.lookMs);
    if (m_reopening->open()) {
        m_everOpen = true;
        setState(State::Open);
        return true;
    }
    m_failure = LinkFailure::of(*m_serial);
    if (settings.reconnect && settings.waitForDevice) {
        setState(State::Waiting);
        return true;
    }
    m_reopening->close();
    setState(State::Failed);
    return false;
}

bool LiveSource::write(const QByteArray& bytes, QString* why)
{
    if (m_state != State::Open || m_playing) {
        if (why)
            *why = QStringLiteral("the port is not open");
        return false;
    }
    if (m_isTcp) {
        if (m_tcp->write(bytes))
            return true;
        if (why)
            *why = m_tcp->writeError();
        return false;
    }
    if (m_serial->SendText(bytes))
        return true;
    if (why)
        *why = failureReason(LinkFailure::of(*m_serial, bytes.size()), Language::English, Detail::Detailed);
    return false;
}

void LiveSource::close()
{
    finish();
    m_playing = false;
    m_reopening->close();
    m_tcp->close();
    setState(State::Closed);
}

void LiveSource::finish()
{
    m_settle->stop();
    stamp();
    m_reader->finish(m_take);
    tellDecision();
}

void LiveSource::stamp()
{
    m_eventWall = std::chrono::system_clock::now();
    m_eventMicros = readerNow();
}

// While a recording plays, its own times count: the wait for a checksum byte is measured from the
// last delivery played.
std::uint64_t LiveSource::readerNow() const
{
    return m_playing ? m_lastPlayed : micros();
}

void LiveSource::freshReader()
{
    m_reader = std::make_unique<ChosenDialectReader>(m_frames.dialect, m_frames.separator, m_frames.countSkipped);
    m_decisionsSaid = 0;
    m_settle->stop();
}

// The bytes of a lost connection are done with: what waits is handed over, and the next bytes go
// to a fresh reader, so that a frame cut by the loss is not glued to one after it.
void LiveSource::dropReader()
{
    finish();
    m_skippedBefore += m_reader->skipped();
    freshReader();
}

void LiveSource::receive(const char* DataPtr, quint32 DataSize)
{
    if (!m_taking || m_playing)
        return;
    stamp();
    // Saved before anything else, so that an interrupted capture keeps it.
    if (m_capture) {
        saveToCapture(DataPtr, DataSize);
        if (!m_taking)
            return;
    }
    emit delivered(m_eventWall, DataPtr, DataSize);
    m_reader->receiveAt(m_eventMicros, DataPtr, DataSize, m_take);
    tellDecision();
    armSettle();
    emit eventDone();
}

void LiveSource::take(const DecodedBatch& batch)
{
    makeReading(batch, m_reading);
    if (m_reading.dialect == Dialect::Classic)
        m_reading.unit = m_frames.classicUnit;
    // The last byte came with the delivery the reader says, which may be one or more before this
    // event: a frame waiting for a checksum byte that never came, frames held back until the
    // dialect was decided.
    const std::uint64_t at = std::min(m_reader->batchMicros(), m_eventMicros);
    if (!m_playing) {
        m_reading.time = m_eventWall - std::chrono::microseconds(m_eventMicros - at);
    } else {
        // Of a recording that does not say when it started, the clock's time while it plays says
        // nothing of the weighing; nor does a start the clock cannot hold.
        m_reading.time.reset();
        constexpr auto kMost = static_cast<std::int64_t>(kMaxCaptureMicros);  // 285 years from 1970
        if (m_playStart && *m_playStart > -kMost && *m_playStart < kMost && at < kMaxCaptureMicros
            && *m_playStart + static_cast<std::int64_t>(at) < kMost)
            m_reading.time = std::chrono::system_clock::time_point(
                std::chrono::microseconds(*m_playStart + static_cast<std::int64_t>(at)));
    }
    emit frameRead(batch, m_reading, at);
}

void LiveSource::settle()
{
    const auto due = m_reader->settlesAt();
    if (!due)
        return;
    stamp();
    // The timer only wakes the reader up: whether the frame waited long enough is reckoned from
    // the deliveries' times, as decode reckons it from a capture's.
    m_reader->quietUntil(std::max(*due, m_eventMicros), m_take);
    tellDecision();
    armSettle();
    emit eventDone();
}

void LiveSource::armSettle()
{
    if (const auto due = m_reader->settlesAt()) {
        const std::uint64_t now = readerNow();
        const std::uint64_t waitMs = *due > now ? (*due - now + 999) / 1000 : 0;
        m_settle->start(static_cast<int>(std::min<std::uint64_t>(waitMs, std::numeric_limits<int>::max())));
    } else {
        m_settle->stop();
    }
}

void LiveSource::tellDecision()
{
    const AutoDialectReader* chooser = m_reader->chooser();
    if (!chooser || chooser->decisionChanges() == m_decisionsSaid)
        return;
    m_decisionsSaid = chooser->decisionChanges();
    emit dialectDecided(chooser->decision());
}

bool LiveSource::startCapture(const QString& path)
{
    stopCapture();
    auto file = std::make_unique<QFile>(path);
    m_captureStart = micros();
    const auto start = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::string header = captureHeader(start.count());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || file->write(header.data(), static_cast<qint64>(header.size())) != static_cast<qint64>(header.size())) {
        m_captureError = file->errorString();
        return false;
    }
    m_captureError.clear();
    m_capture = std::move(file);
    return true;
}

void LiveSource::stopCapture()
{
    m_capture.reset();
}

void LiveSource::saveToCapture(const char* data, quint32 size)
{
    m_captureRecord.clear();
    appendCaptureRecord(m_captureRecord, m_eventMicros - m_captureStart, std::string_view(data, size));
    // In one write, unbuffered: a capture cut short keeps every delivery before.
    if (m_capture->write(m_captureRecord.data(), static_cast<qint64>(m_captureRecord.size()))
        == static_cast<qint64>(m_captureRecord.size()))
        return;
    m_captureError = m_capture->errorString();
    m_capture.reset();
    emit captureFailed(m_captureError);
}

void LiveSource::startPlaying(const FrameSettings& frames, std::optional<std::int64_t> startUnixMicros)
{
    close();
    m_frames = frames;
    m_playing = true;
    m_playStart = startUnixMicros;
    m_lastPlayed = 0;
    m_skippedBefore = 0;
    m_taking = true;
    freshReader();
}

void LiveSource::playDelivery(std::uint64_t recordedMicros, const char* data, quint32 size)
{
    if (!m_playing)
        return;
    m_lastPlayed = recordedMicros;
    stamp();
    m_reader->receiveAt(recordedMicros, data, size, m_take);
    tellDecision();
    armSettle();
    emit eventDone();
}

}  // namespace p03
