#pragma once

#include "indicator_command.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <list>
#include <optional>
#include <string_view>

class QTimer;

namespace p03 {

class LiveSource;

// Commands to the indicator of one live source, the same for every front end (listen's broker and
// HTTP service, the monitor's buttons): each written as its letter and CR LF on the source's port,
// in its line settings, then judged from the frames that follow (commands in flight are judged
// side by side). Every step is told by event(): sent, then judged; or not sent, and why.
//
// It lives on the source's thread; send() returns at once after the write (a serial write waits at
// most the port's output timeout).
class LiveCommands : public QObject {
    Q_OBJECT
public:
    explicit LiveCommands(LiveSource& source, QObject* parent = nullptr);
    ~LiveCommands() override;

    // Commands written and not judged yet, at most: a flood of requests must not pile up judges.
    static constexpr int kMaxInFlight = 8;

    void setJudgeSettings(const CommandJudge::Settings& settings) { m_judgeSettings = settings; }
    const CommandJudge::Settings& judgeSettings() const { return m_judgeSettings; }

    // Writes the command now. The event returned (and told) is Sent, or NotSent with the reason
    // "not_open" (the port is closed, away or playing a recording), "write_failed" or "busy"
    // (kMaxInFlight commands wait for their verdict). origin says who asked ("mqtt", "monitor").
    CommandEvent send(IndicatorCommand command, const QString& origin);
    // A command asked for by name (parseCommandName): a name no command has is Refused with the
    // reason "unknown_command".
    CommandEvent send(std::string_view asked, const QString& origin);
    // A command that may not be sent (commands are off: the reason "disabled"): told as Refused,
    // with the words given, never written.
    CommandEvent refuse(std::string_view asked, const QString& origin, const char* reason, const std::string& detail);

    int inFlight() const { return static_cast<int>(m_judges.size()); }

signals:
    void event(const p03::CommandEvent& event);

private:
    struct Pending {
        CommandJudge judge;
        CommandEvent event;
    };
    CommandEvent next(std::string_view asked, const QString& origin);
    void frame(const Reading& reading, std::uint64_t micros);
    void tick();
    void judged(std::list<Pending>::iterator pending, const CommandResult& result);
    void arm();

    LiveSource& m_source;
    QTimer* m_deadline;
    CommandJudge::Settings m_judgeSettings;
    std::list<Pending> m_judges;
    std::optional<Reading> m_last;
    std::optional<std::uint64_t> m_lastMicros;
    std::uint64_t m_nextId = 1;
};

}  // namespace p03

Q_DECLARE_METATYPE(p03::CommandEvent)
