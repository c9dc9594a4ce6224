/*
 * Sends commands to the indicator and follows each one until a verdict is reached. A command that
 * is written joins a list of pending judges; incoming frames and one shared timer then drive that
 * list, and whichever settles a judge first removes it and emits its result. The timer is set for
 * the earliest deadline in the list, so it has to be armed again whenever the list or a deadline
 * may have changed. Requests that never reach the port still get an id and an event.
 */
#include "live_commands.h"

#include "live_source.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace p03 {

LiveCommands::LiveCommands(LiveSource& source, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    m_deadline->setTimerType(Qt::PreciseTimer);
    connect(m_deadline, &QTimer::timeout, this, &LiveCommands::tick);
    connect(&source, &LiveSource::frameRead, this,
            [this](const DecodedBatch&, const Reading& reading, std::uint64_t micros) { frame(reading, micros); });
    // A frame from before a loss tells nothing of a command written after it: a print then waits
    // for a frame, not for the print flag.
    connect(&source, &LiveSource::stateChanged, this, [this](LiveSource::State state) {
        // Only the remembered frame is dropped: commands already in flight stay in the list and
        // can still end by their deadline.
        if (state != LiveSource::State::Open) {
            m_last.reset();
            m_lastMicros.reset();
        }
    });
}

LiveCommands::~LiveCommands() = default;

CommandEvent LiveCommands::next(std::string_view asked, const QString& origin)
{
    CommandEvent e;
    e.id = m_nextId++;
    e.asked = std::string(asked);
    e.origin = origin.toStdString();
    return e;
}

CommandEvent LiveCommands::send(IndicatorCommand command, const QString& origin)
{
    CommandEvent e = next(commandName(command), origin);
    e.command = command;
    // A source can be Open while it plays a recording, so the state alone does not show that there
    // is a line to write to.
    if (m_source.state() != LiveSource::State::Open || m_source.playing()) {
        e.stage = CommandEvent::Stage::NotSent;
        e.reason = "not_open";
        e.detail = "the port is not open";
    } else if (inFlight() >= kMaxInFlight) {
        e.stage = CommandEvent::Stage::NotSent;
        e.reason = "busy";
        e.detail = std::to_string(kMaxInFlight) + " commands still wait for their answer";
    } else {
        const std::string line = commandLine(command);
        QString why;
        if (!m_source.write(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &why)) {
            e.stage = CommandEvent::Stage::NotSent;
            e.reason = "write_failed";
            e.detail = why.toStdString();
        } else {
            e.stage = CommandEvent::Stage::Sent;
            // Done before the new judge joins the list, so that a command does not overtake
            // itself.
            for (Pending& earlier : m_judges)
                earlier.judge.overtake(command);
            // Judged from the end of the write: a frame whose last byte came before it cannot
            // show the command.
            m_judges.push_back(Pending{CommandJudge(command, m_source.micros(), m_last, m_lastMicros, m_judgeSettings), e});
            arm();
        }
    }
    emit event(e);
    return e;
}

CommandEvent LiveCommands::send(std::string_view asked, const QString& origin)
{
    // A known name goes on as the command's own name, so the event's asked text may differ from
    // the words given here.
    if (const auto command = parseCommandName(asked))
        return send(*command, origin);
    return refuse(asked, origin, "unknown_command", "no command is called that (tare, zero, clear, print)");
}

CommandEvent LiveCommands::refuse(std::string_view asked, const QString& origin, const char* reason,
                                  const std::string& detail)
{
    CommandEvent e = next(asked, origin);
    // Stays empty for an unknown name, but is set when a known command is refused.
    e.command = parseCommandName(asked);
    e.stage = CommandEvent::Stage::Refused;
    e.reason = reason;
    e.detail = detail;
    emit event(e);
    return e;
}

void LiveCommands::frame(const Reading& reading, std::uint64_t micros)
{
    m_last = reading;
    m_lastMicros = micros;
    for (auto it = m_judges.begin(); it != m_judges.end();) {
        // Steps on before judged() can erase the current entry; the list's other iterators stay
        // valid.
        const auto current = it++;
        if (const auto result = current->judge.frame(reading, micros))
            judged(current, *result);
    }
    arm();
}

void LiveCommands::tick()
{
    const std::uint64_t now = m_source.micros();
    for (auto it = m_judges.begin(); it != m_judges.end();) {
        const auto current = it++;
        if (const auto result = current->judge.timeIs(now))
            judged(current, *result);
    }
    arm();
}

void LiveCommands::judged(std::list<Pending>::iterator pending, const CommandResult& result)
{
    // Copied first, since the erase destroys the pending entry. Erasing before the emit means a
    // listener that sends again finds the slot already free.
    CommandEvent e = pending->event;
    m_judges.erase(pending);
    e.stage = CommandEvent::Stage::Judged;
    e.result = result;
    emit event(e);
}

void LiveCommands::arm()
{
    if (m_judges.empty()) {
        m_deadline->stop();
        return;
    }
    std::uint64_t first = std::numeric_limits<std::uint64_t>::max();
    for (const Pending& p : m_judges)
        first = std::min(first, p.judge.deadline());
    const std::uint64_t now = m_source.micros();
    // Rounded up to whole milliseconds, so that the timer is not set short of the deadline: 1500
    // microseconds left give 2 ms, not 1. A deadline already past gives 0, which fires on the next
    // pass of the event loop.
    const std::uint64_t waitMs = first > now ? (first - now + 999) / 1000 : 0;
    m_deadline->start(static_cast<int>(std::min<std::uint64_t>(waitMs, std::numeric_limits<int>::max())));
}

}  // namespace p03
