#include "listen_port.h"

#include "batch_output.h"
#include "capture_format.h"
#include "listen_broker.h"
#include "reopening_port.h"
#include "serial_support.h"
#include "tcp_source.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace p03::cli {

// ---- the capture ----

bool CaptureFile::open(std::chrono::system_clock::time_point start)
{
    if (m_path.isEmpty())
        return true;
    m_file.reset(std::fopen(QFile::encodeName(m_path).constData(), "wb"));
    const auto unixMicros = std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();
    if (m_file && write(captureHeader(unixMicros)))
        return true;
    sayFailed();
    return false;
}

bool CaptureFile::save(std::uint64_t micros, std::string_view bytes)
{
    if (!m_file)
        return true;
    m_record.clear();
    appendCaptureRecord(m_record, micros, bytes);
    if (write(m_record))
        return true;
    sayFailed();
    return false;
}

bool CaptureFile::write(const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), m_file.get()) == bytes.size() && std::fflush(m_file.get()) == 0;
}

void CaptureFile::sayFailed() const
{
    printError("listen", QStringLiteral("cannot write the capture %1: %2")
                             .arg(shownPath(m_path), QString::fromLocal8Bit(std::strerror(errno))));
}

// ---- the output ----

ListenOutput::ListenOutput(const ListenOptions& options, Outcome& outcome)
    : m_options(options)
    , m_outcome(outcome)
    , m_showPort(options.ports.size() > 1)
{
}

bool ListenOutput::start()
{
    if (m_options.format == ListenFormat::Csv && !m_options.quiet) {
        appendCsvHeader(m_out);
        flush();
    }
    return !done();
}

bool ListenOutput::done() const
{
    return m_outcome.done;
}

void ListenOutput::record(const QString& port, const DecodedBatch& batch, const Reading& reading)
{
    if (done())
        return;
    const std::string name = port.toStdString();
    const std::string time = reading.time ? localRfc3339(*reading.time) : std::string();
    if (m_broker)
        m_broker->record(port, reading, time);
    if (!m_options.quiet) {
        switch (m_options.format) {
        case ListenFormat::Plain:
            if (m_options.timestamps || m_showPort)
                appendPlainHeader(m_out, m_options.timestamps ? time : std::string(), m_showPort ? name : std::string());
            appendBatchPlain(m_out, batch);
            break;
        case ListenFormat::Json:
            appendReadingJson(m_out, reading, RecordPlace{name, time, std::nullopt, std::nullopt});
            m_out += '\n';
            break;
        case ListenFormat::Csv:
            appendCsvRow(m_out, reading, name, time);
            break;
        }
    }
    if (batch.error) {
        m_failed = true;
        // Said where scripts look too, after the record it belongs to.
        flush();
        printBatchError("listen", batch);
    }
    ++m_records;
    if (m_options.count != 0 && m_records >= m_options.count) {
        flush();
        finish();
    }
}

void ListenOutput::stale(const QString& port, std::chrono::system_clock::time_point time, bool stale,
                         const QString& words)
{
    if (done())
        return;
    if (m_options.format == ListenFormat::Json && !m_options.quiet)
        appendStaleJson(m_out, port.toStdString(), localRfc3339(time), stale);
    else
        say(words);
}

void ListenOutput::portState(const QString& port, PortState state)
{
    if (m_broker)
        m_broker->portState(port, state);
}

void ListenOutput::say(const QString& line)
{
    flush();
    printError("listen", line);
}

void ListenOutput::flush()
{
    if (m_out.empty())
        return;
    if (!writeStdout(m_out)) {
        printWriteError("listen", errno);
        m_outcome.finish(kExitFailure);
    }
    m_out.clear();
}

void ListenOutput::finish()
{
    flush();
    m_outcome.finish(status());
}

// ---- one port ----

class ListenPort::Reader : public ChosenDialectReader {
public:
    Reader(std::optional<Dialect> dialect, const std::string& separator)
        : ChosenDialectReader(dialect, separator, true)
    {
    }
};

ListenPort::ListenPort(const ListenSource& source, const ListenOptions& options, ListenOutput& output,
                       CaptureFile* capture)
    : m_name(source.device)
    , m_record(source.recordName())
    , m_options(options)
    , m_output(output)
    , m_capture(capture)
    , m_take([this](const DecodedBatch& batch) { take(batch); })
    , m_filter(options.filters)
{
    m_clock.start();
    freshReader();
    for (QTimer* timer : {&m_settle, &m_every, &m_silence}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    }
    connect(&m_settle, &QTimer::timeout, this, &ListenPort::settle);
    connect(&m_every, &QTimer::timeout, this, [this] {
        stampNow();
        m_filter.poll(m_eventMicros, [this](const Record& r) { print(r.batch, r.reading); });
        armEvery();
        m_output.flush();
    });
    connect(&m_silence, &QTimer::timeout, this, &ListenPort::fallSilent);
}

ListenPort::~ListenPort()
{
    // Closed before the members go, so that no signal of theirs reaches a port half gone.
    if (m_reopening)
        m_reopening->close();
    if (m_tcp)
        m_tcp->close();
}

QString ListenPort::label() const
{
    return m_tcp ? m_name : CommPortDriver::devicePath(m_name);
}

PortCounts ListenPort::counts() const
{
    PortCounts c = m_counts;
    c.skipped = m_skippedBefore + m_reader->skipped();
    return c;
}

bool ListenPort::start()
{
    if (TcpSource::isTcpAddress(m_name))
        startTcp();
    else
        startSerial();
    if (m_gone) {
        tellState();
        return false;
    }
    m_started = true;
    if (m_options.staleSeconds > 0)
        m_silence.start(static_cast<int>(std::ceil(m_options.staleSeconds * 1000)));
    return true;
}

void ListenPort::startSerial()
{
    m_serial = std::make_unique<CommPortDriver>();
    // Each batch is printed as soon as its bytes are in, not at the next tick of a poll.
    m_serial->setDeliveryMode(CommPortDriver::Delivery::OnArrival);
    m_serial->setPortName(m_name);
    m_serial->setLine(m_options.line);
    m_serial->setDtrOn(m_options.dtr);
    m_serial->setRtsOn(m_options.rts);
    m_reopening = std::make_unique<ReopeningPort>(*m_serial);
    m_reopening->setReopen(m_options.reconnect);
    connect(m_serial.get(), &CommPortDriver::ReceiveData, this, &ListenPort::receive);
    connect(m_reopening.get(), &ReopeningPort::lost, this, &ListenPort::serialLost);
    connect(m_reopening.get(), &ReopeningPort::opened, this, &ListenPort::serialOpened);
    connect(m_reopening.get(), &ReopeningPort::openRefused, this,
            [this] { m_output.say(portFailure(*m_serial) + QStringLiteral("; trying again")); });
    if (m_reopening->open()) {
        m_everConnected = true;
        return;
    }
    if (m_options.reconnect) {
        m_output.say(portFailure(*m_serial) + QStringLiteral("; waiting for it (--reconnect)"));
        m_lost = true;
        tellState();
        return;
    }
    m_output.say(portFailure(*m_serial));
    m_gone = true;
}

void ListenPort::serialLost()
{
    dropReader();
    if (m_options.reconnect) {
        m_output.say(portFailure(*m_serial) + QStringLiteral("; waiting for it to come back (--reconnect)"));
        m_lost = true;
        tellState();
        return;
    }
    m_output.say(portFailure(*m_serial));
    endForGood();
}

void ListenPort::serialOpened()
{
    m_counts.reconnects = static_cast<std::uint64_t>(m_reopening->reopenings());
    m_output.say(label() + (m_everConnected ? QStringLiteral(": back; reading again") : QStringLiteral(": found; reading")));
    m_everConnected = true;
    m_lost = false;
    tellState();
}

namespace {

QString tcpFailure(const TcpSource& source)
{
    switch (source.error()) {
    case TcpSource::HostNotFoundError:
        return QStringLiteral("host not found (%1)").arg(source.errorString());
    case TcpSource::RefusedError:
        return QStringLiteral("connection refused");
    case TcpSource::TimeoutError:
        return QStringLiteral("no answer within %1 ms").arg(source.connectTimeout());
    case TcpSource::LostError:
        return QStringLiteral("the connection was lost (%1)").arg(source.errorString());
    case TcpSource::NoError:
    case TcpSource::AddressError:
    case TcpSource::OtherError:
        break;
    }
    return source.errorString();
}

}  // namespace

void ListenPort::startTcp()
{
    m_tcp = std::make_unique<TcpSource>();
    m_tcp->setReconnect(m_options.reconnect);
    // A device server that comes back is read again within a second, as a serial port is.
    m_tcp->setRetryWaits(250, 1000);
    connect(m_tcp.get(), &TcpSource::ReceiveData, this, &ListenPort::receive);
    connect(m_tcp.get(), &TcpSource::failed, this, &ListenPort::tcpFailed);
    connect(m_tcp.get(), &TcpSource::stateChanged, this, [this](TcpSource::State state) {
        if (state == TcpSource::State::Connected)
            tcpConnected();
    });
    if (!m_tcp->open(m_name)) {
        m_output.say(m_name + QStringLiteral(": ") + m_tcp->errorString());
        m_gone = true;
    }
}

void ListenPort::tcpConnected()
{
    if (m_everConnected) {
        ++m_counts.reconnects;
        m_output.say(label() + QStringLiteral(": connected again"));
    } else if (m_outage) {
        m_output.say(label() + QStringLiteral(": connected"));
    }
    m_everConnected = true;
    m_outage = false;
    m_lost = false;
    tellState();
}

void ListenPort::tcpFailed()
{
    dropReader();
    if (m_tcp->state() == TcpSource::State::Waiting) {
        // Said once for an outage, not at every try.
        if (!m_outage)
            m_output.say(label() + QStringLiteral(": ") + tcpFailure(*m_tcp)
                         + QStringLiteral("; connecting again (--reconnect)"));
        m_outage = true;
        m_lost = true;
        tellState();
        return;
    }
    m_output.say(label() + QStringLiteral(": ") + tcpFailure(*m_tcp));
    endForGood();
}

void ListenPort::endForGood()
{
    m_gone = true;
    m_settle.stop();
    m_every.stop();
    m_silence.stop();
    m_output.markFailed();
    tellState();
    emit ended();
}

void ListenPort::tellState()
{
    const PortState state = m_gone ? PortState::Offline
                            : m_lost ? PortState::Lost
                            : m_stale ? PortState::Stale
                                      : PortState::Online;
    if (state == m_state)
        return;
    m_state = state;
    if (state != PortState::Online) {
        stampNow();
        m_filter.flush(m_eventMicros, [this](const Record& r) { print(r.batch, r.reading); });
        m_every.stop();
    }
    m_output.portState(m_record, state);
}

void ListenPort::freshReader()
{
    m_reader = std::make_unique<Reader>(m_options.dialect, m_options.separator);
    m_decisionsSaid = 0;
}

void ListenPort::dropReader()
{
    stampNow();
    m_reader->finish(m_take);
    tellDecision();
    m_skippedBefore += m_reader->skipped();
    freshReader();
    m_settle.stop();
    m_output.flush();
}

void ListenPort::stampNow()
{
    m_eventWall = std::chrono::system_clock::now();
    m_eventMicros = micros();
}

void ListenPort::receive(const char* DataPtr, quint32 DataSize)
{
    if (m_output.done())
        return;
    stampNow();
    // Saved before anything else, so that an interrupted capture keeps it.
    if (m_capture && !m_capture->save(m_eventMicros, std::string_view(DataPtr, DataSize))) {
        m_output.markFailed();
        m_output.finish();
        return;
    }
    m_reader->receiveAt(m_eventMicros, DataPtr, DataSize, m_take);
    tellDecision();
    armSettle();
    m_output.flush();
}

void ListenPort::take(const DecodedBatch& batch)
{
    Reading reading = makeReading(batch);
    if (reading.dialect == Dialect::Classic)
        reading.unit = m_options.unit;
    // The last byte came with the delivery the reader says, which may be one before this event.
    const std::uint64_t at = std::min(m_reader->batchMicros(), m_eventMicros);
    reading.time = m_eventWall - std::chrono::microseconds(m_eventMicros - at);
    ++m_counts.frames;
    m_counts.failed += batch.error.has_value();
    m_counts.badChecksums += reading.checksumOk == false;
    // A port that talks again says so after the reading that shows it, so that the broker never
    // holds "online" beside the reading from before the silence.
    const bool talksAgain = m_stale;
    if (m_stale) {
        m_stale = false;
        m_output.stale(m_record, *reading.time, false, label() + QStringLiteral(": frames again"));
    }
    if (m_options.staleSeconds > 0)
        m_silence.start(static_cast<int>(std::ceil(m_options.staleSeconds * 1000)));
    emit arrived();
    if (!m_options.filters.any()) {
        print(batch, reading);
    } else {
        m_filter.offer(Record{batch, std::move(reading)}, m_eventMicros,
                       [this](const Record& r) { print(r.batch, r.reading); });
        armEvery();
    }
    if (talksAgain)
        tellState();
}

void ListenPort::print(const DecodedBatch& batch, const Reading& reading)
{
    m_output.record(m_record, batch, reading);
}

void ListenPort::settle()
{
    stampNow();
    m_reader->quietUntil(m_eventMicros, m_take);
    tellDecision();
    armSettle();
    m_output.flush();
}

// The timer only wakes listen up: whether the frame waited long enough is reckoned from the
// deliveries' times, as decode reckons it from a capture's.
void ListenPort::armSettle()
{
    if (const auto due = m_reader->settlesAt()) {
        const std::uint64_t now = micros();
        m_settle.start(static_cast<int>(*due > now ? (*due - now + 999) / 1000 : 0));
    } else {
        m_settle.stop();
    }
}

void ListenPort::armEvery()
{
    if (const auto due = m_filter.dueAt()) {
        const std::uint64_t now = micros();
        m_every.start(static_cast<int>(*due > now ? (*due - now + 999) / 1000 : 0));
    } else {
        m_every.stop();
    }
}

void ListenPort::fallSilent()
{
    m_stale = true;
    ++m_counts.stalePeriods;
    m_output.stale(m_record, std::chrono::system_clock::now(), true,
                   label() + QStringLiteral(": no frame for %1 s").arg(m_options.staleText));
    tellState();
    m_output.flush();
}

void ListenPort::tellDecision()
{
    const AutoDialectReader* chooser = m_reader->chooser();
    if (!chooser || chooser->decisionChanges() == m_decisionsSaid)
        return;
    m_decisionsSaid = chooser->decisionChanges();
    m_output.say(label() + QStringLiteral(": dialect: ") + QString::fromStdString(chooser->decision().text()));
}

void ListenPort::finish()
{
    if (!m_started || m_gone)
        return;
    stampNow();
    m_reader->finish(m_take);
    tellDecision();
    m_output.flush();
}

}  // namespace p03::cli
