/*
 * Reads one or more ports and turns their frames into records, on standard output and, where set,
 * to the broker and the weight service. A frame comes from the live source into take(), passes the
 * filter if one is set, and reaches record() through print(). Text gathers in one buffer shared by
 * the ports and is written when the source has finished an event, or by the timer handlers, which
 * run outside such events. One record count and one Outcome are shared too, and once that is done
 * further records are dropped. What a port tells of itself is worked out in tellState() from its
 * flags, so each handler sets its flags first and calls it afterwards.
 */
#include "listen_port.h"

#include "batch_output.h"
#include "http_service.h"
#include "listen_broker.h"
#include "port_reasons.h"
#include "serial_support.h"

#include <cerrno>
#include <cmath>

namespace p03::cli {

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
    // A header that could not be written shows up here, because flush() ends the outcome when its
    // write fails.
    return !done();
}

bool ListenOutput::done() const
{
    return m_outcome.done;
}

// The index follows the order of the options: with ports A and B, "B" gives 1. A name that matches
// none gives 0, the same as the first port, so callers must pass the port's recordName() and not
// its device.
std::size_t ListenOutput::indexOf(const QString& port) const
{
    for (std::size_t i = 0; i < m_options.ports.size(); ++i) {
        if (m_options.ports[i].recordName() == port)
            return i;
    }
    return 0;
}

void ListenOutput::frame(const QString& port, const Reading& reading)
{
    if (m_http && !done())
        m_http->frame(indexOf(port), reading, reading.time ? localRfc3339(*reading.time) : std::string());
}

void ListenOutput::record(const QString& port, const DecodedBatch& batch, const Reading& reading)
{
    if (done())
        return;
    const std::string name = port.toStdString();
    const std::string time = reading.time ? localRfc3339(*reading.time) : std::string();
    if (m_broker)
        m_broker->record(port, reading, time);
    if (m_http)
        m_http->record(indexOf(port), reading, time);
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
    // A batch with an error is still a record: it has gone out above and counts below, but it
    // turns the exit status to 1.
    if (batch.error) {
        m_failed = true;
        // Said where scripts look too, after the record it belongs to.
        flush();
        printBatchError("listen", batch);
    }
    // Counted over all ports together, and after the filters. With --count 3, the third record
    // from whichever port ends listen, and a fourth in the same delivery is turned away by the
    // check at the top. A count of 0 never ends it here.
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
    // With --quiet the JSON record gives way to the line on standard error, so the silence is
    // still reported.
    if (m_options.format == ListenFormat::Json && !m_options.quiet)
        appendStaleJson(m_out, port.toStdString(), localRfc3339(time), stale);
    else
        say(words);
}

void ListenOutput::portState(const QString& port, PortState state)
{
    if (m_broker)
        m_broker->portState(port, state);
    if (m_http)
        m_http->state(indexOf(port), state);
}

void ListenOutput::command(const QString& port, const CommandEvent& event)
{
    // Told before the check for done below, so a command's result still reaches the broker when
    // listen has already had its last record.
    if (m_broker)
        m_broker->command(port, event);
    if (m_http && !done()) {
        std::string json;
        appendCommandJson(json, event, port.toStdString(), localRfc3339(std::chrono::system_clock::now()));
        m_http->command(indexOf(port), json);
    }
    if (done())
        return;
    const std::string time = localRfc3339(std::chrono::system_clock::now());
    if (m_options.quiet || m_options.format == ListenFormat::Csv) {
        say(port + QStringLiteral(": ") + QString::fromStdString(commandEventText(event)));
        return;
    }
    if (m_options.format == ListenFormat::Json) {
        appendCommandJson(m_out, event, port.toStdString(), time);
        m_out += '\n';
    } else {
        if (m_options.timestamps || m_showPort)
            appendPlainHeader(m_out, m_options.timestamps ? time : std::string(), m_showPort ? port.toStdString() : std::string());
        m_out += commandEventText(event);
        m_out += "\n\n";
    }
    // A command's step need not fall within a delivery, so it does not wait for the flush that
    // ends one.
    flush();
}

void ListenOutput::say(const QString& line)
{
    // The gathered records go first, which keeps a message behind the output it refers to.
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
    // Emptied after a failed write as well, so the same text is not tried again.
    m_out.clear();
}

// The status is taken from m_failed at this moment, so a caller that ends listen because of a
// failure must call markFailed() first.
void ListenOutput::finish()
{
    flush();
    m_outcome.finish(status());
}

// ---- one port ----

ListenPort::ListenPort(const ListenSource& source, const ListenOptions& options, ListenOutput& output)
    : m_name(source.device)
    , m_record(source.recordName())
    , m_options(options)
    , m_output(output)
    , m_commands(m_source)
    , m_filter(options.filters)
{
    connect(&m_commands, &LiveCommands::event, this, [this](const CommandEvent& e) { m_output.command(m_record, e); });
    for (QTimer* timer : {&m_every, &m_silence}) {
        // Neither timer repeats by itself. m_silence is started again by the next frame, so one
        // silence is reported once however long it lasts; m_every is started again from whatever
        // the filter still holds.
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    }
    connect(&m_every, &QTimer::timeout, this, [this] {
        m_filter.poll(m_source.micros(), [this](const Record& r) { print(r.batch, r.reading); });
        armEvery();
        m_output.flush();
    });
    connect(&m_silence, &QTimer::timeout, this, &ListenPort::fallSilent);
    connect(&m_source, &LiveSource::frameRead, this,
            [this](const DecodedBatch& batch, const Reading& reading, std::uint64_t) { take(batch, reading); });
    connect(&m_source, &LiveSource::dialectDecided, this, [this](const DialectDecision& decision) {
        m_output.say(label() + QStringLiteral(": dialect: ") + QString::fromStdString(decision.text()));
    });
    connect(&m_source, &LiveSource::stateChanged, this, &ListenPort::onState);
    // What a delivery made goes out in one write.
    connect(&m_source, &LiveSource::eventDone, this, [this] { m_output.flush(); });
    connect(&m_source, &LiveSource::openRefused, this, [this] { m_output.say(why() + QStringLiteral("; trying again")); });
    connect(&m_source, &LiveSource::captureFailed, this, [this](const QString& reason) {
        m_source.stopTaking();
        m_output.say(QStringLiteral("cannot write the capture %1: %2").arg(shownPath(m_options.capturePath), reason));
        m_output.markFailed();
        m_output.finish();
    });
}

CommandEvent ListenPort::command(std::string_view asked, const QString& origin)
{
    if (!m_options.commands)
        return m_commands.refuse(asked, origin, "disabled",
                                 "commands are off (listen takes them with --commands)");
    return m_commands.send(asked, origin);
}

PortCounts ListenPort::counts() const
{
    PortCounts c = m_counts;
    c.skipped = m_source.skipped();
    return c;
}

bool ListenPort::start()
{
    LiveSettings settings;
    settings.port = m_name;
    settings.line = m_options.line;
    settings.dtr = m_options.dtr;
    settings.rts = m_options.rts;
    settings.frames = FrameSettings{m_options.dialect, m_options.separator, m_options.unit, true};
    // One option sets both: with --reconnect a device missing at the start is waited for, just
    // like one lost later.
    settings.reconnect = settings.waitForDevice = m_options.reconnect;
    // A device server that comes back is read again within a second, as a serial port is.
    settings.firstRetryMs = 250;
    settings.maxRetryMs = 1000;
    // open() can report a state before it returns. While this is set, opened() stays quiet and
    // failed() does not emit ended(), so a port that fails at once is reported by the return value
    // alone.
    m_starting = true;
    const bool opened = m_source.open(settings);
    m_starting = false;
    if (!opened) {
        m_gone = true;
        tellState();
        return false;
    }
    m_started = true;
    // Started before any frame has come, so a port that never sends is reported too. The time is
    // rounded up to whole milliseconds: 0.0004 s becomes 1, not 0, which would fire at once.
    if (m_options.staleSeconds > 0)
        m_silence.start(static_cast<int>(std::ceil(m_options.staleSeconds * 1000)));
    return true;
}

bool ListenPort::startCapture(const QString& path)
{
    if (m_source.startCapture(path))
        return true;
    m_output.say(QStringLiteral("cannot write the capture %1: %2").arg(shownPath(path), m_source.captureError()));
    return false;
}

QString ListenPort::why() const
{
    return label() + QStringLiteral(": ") + failureReason(m_source.failure(), Language::English, Detail::Detailed);
}

void ListenPort::onState(LiveSource::State state)
{
    switch (state) {
    case LiveSource::State::Open:
        opened();
        break;
    case LiveSource::State::Waiting:
        waiting();
        break;
    case LiveSource::State::Failed:
        failed();
        break;
    case LiveSource::State::Connecting:
    case LiveSource::State::Closed:
        break;
    }
}

void ListenPort::opened()
{
    // Read before it is set, and set even for a quiet opening at the start, so that the next
    // opening is known to be a return.
    const bool again = m_everConnected;
    m_everConnected = true;
    // Opened at once: nothing to say.
    if (m_starting)
        return;
    m_counts.reconnects = static_cast<std::uint64_t>(m_source.reconnects());
    // A serial port that opens after start() was waited for, so it always gets a line. A TCP
    // connection may simply have taken a moment: if it is the first and no failure was said, none
    // of the branches applies and nothing is printed.
    if (!m_source.isTcp())
        m_output.say(label() + (again ? QStringLiteral(": back; reading again") : QStringLiteral(": found; reading")));
    else if (again)
        m_output.say(label() + QStringLiteral(": connected again"));
    else if (m_outage)
        m_output.say(label() + QStringLiteral(": connected"));
    m_outage = false;
    m_lost = false;
    // If the port had fallen silent, m_stale is still set and the state becomes Stale, not Online,
    // until a frame arrives.
    tellState();
}

void ListenPort::waiting()
{
    if (m_source.isTcp()) {
        // Said once for an outage, not at every try.
        if (!m_outage)
            m_output.say(why() + QStringLiteral("; connecting again (--reconnect)"));
        m_outage = true;
    } else {
        m_output.say(why() + (m_everConnected ? QStringLiteral("; waiting for it to come back (--reconnect)")
                                              : QStringLiteral("; waiting for it (--reconnect)")));
    }
    m_lost = true;
    tellState();
}

void ListenPort::failed()
{
    m_output.say(why());
    // At the start, start() says the rest.
    if (!m_starting)
        endForGood();
}

// The timers stop so that a dead port is not also reported as silent. ended() comes last, when the
// flags, the exit status and the told state are already final.
void ListenPort::endForGood()
{
    m_gone = true;
    m_every.stop();
    m_silence.stop();
    m_output.markFailed();
    tellState();
    emit ended();
}

void ListenPort::tellState()
{
    // The gravest condition wins: a silent port that is then lost is Lost, and one that is gone
    // stays Offline whatever else is set.
    const PortState state = m_gone ? PortState::Offline
                            : m_lost ? PortState::Lost
                            : m_stale ? PortState::Stale
                                      : PortState::Online;
    if (state == m_state)
        return;
    m_state = state;
    // Records the filter still holds are handed on before the new state is told, so the last
    // reading comes ahead of the news that the port is away or silent. Nothing is then left for
    // the timer.
    if (state != PortState::Online) {
        m_filter.flush(m_source.micros(), [this](const Record& r) { print(r.batch, r.reading); });
        m_every.stop();
    }
    m_output.portState(m_record, state);
}

void ListenPort::take(const DecodedBatch& batch, const Reading& reading)
{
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
    // Starting a running timer begins it anew, so the silence is measured from the latest frame.
    // This comes before the filters: a port whose frames are all filtered out is not silent.
    if (m_options.staleSeconds > 0)
        m_silence.start(static_cast<int>(std::ceil(m_options.staleSeconds * 1000)));
    emit arrived();
    m_output.frame(m_record, reading);
    if (!m_options.filters.any())
        print(batch, reading);
    else {
        // The filter may pass this record, hold it or release an earlier one, so the timer is set
        // again afterwards from its new due time.
        m_filter.offer(Record{batch, reading}, m_source.eventMicros(), [this](const Record& r) { print(r.batch, r.reading); });
        armEvery();
    }
    if (talksAgain)
        tellState();
    // What comes after the last record asked for is not read.
    if (m_output.done())
        m_source.stopTaking();
}

void ListenPort::print(const DecodedBatch& batch, const Reading& reading)
{
    m_output.record(m_record, batch, reading);
}

void ListenPort::armEvery()
{
    if (const auto due = m_filter.dueAt()) {
        const std::uint64_t now = m_source.micros();
        // Microseconds are rounded up to milliseconds: 1500 ahead gives (1500 + 999) / 1000 = 2.
        // Rounded down to 1, the timer would fire before the record is due. The comparison comes
        // first because the unsigned subtraction would wrap for a time already past; that case
        // gives 0 and fires as soon as the event loop runs.
        m_every.start(static_cast<int>(*due > now ? (*due - now + 999) / 1000 : 0));
    } else {
        m_every.stop();
    }
}

void ListenPort::fallSilent()
{
    // Stays set until take() sees a frame. It can also happen while the port is away: the period
    // is counted and reported, but the state remains Lost.
    m_stale = true;
    ++m_counts.stalePeriods;
    m_output.stale(m_record, std::chrono::system_clock::now(), true,
                   label() + QStringLiteral(": no frame for %1 s").arg(m_options.staleText));
    tellState();
    m_output.flush();
}

void ListenPort::finish()
{
    if (!m_started || m_gone)
        return;
    // The source goes first, since a last frame it hands over runs through take() into the buffer
    // that is written next.
    m_source.finish();
    m_output.flush();
}

}  // namespace p03::cli
