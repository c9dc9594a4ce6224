#pragma once

#include "reading.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Commands to an indicator, as a program on the PC sends them: the four kinds the indicators
// answer (one letter, then CR LF), their names as users type them in English or Portuguese, and
// what the frames that follow a command tell of it (taken, refused and why, no answer). Pure: the
// caller writes the bytes and hands over the frames with their times.
namespace p03 {

enum class IndicatorCommand { Tare, Zero, Clear, Print };
inline constexpr IndicatorCommand kIndicatorCommandKinds[] = {IndicatorCommand::Tare, IndicatorCommand::Zero,
                                                              IndicatorCommand::Clear, IndicatorCommand::Print};

// 'T', 'Z', 'C', 'P'.
char commandLetter(IndicatorCommand command);
// What goes on the line: the letter and CR LF.
std::string commandLine(IndicatorCommand command);
// "tare", "zero", "clear", "print": the name every record and topic uses.
const char* commandName(IndicatorCommand command);
// A name as a user or a program gives it: the English names, the Portuguese ones ("tara", "zerar",
// "limpar", "limpar tara", "imprimir"), "clear tare", or the letter alone; any case, blanks around
// ignored. Nothing for anything else.
std::optional<IndicatorCommand> parseCommandName(std::string_view text);

// What the frames after a command showed.
enum class CommandVerdict {
    Taken,      // what was asked for: a tare in the frames, the gross weight at zero, no tare, a print
    InMotion,   // not taken, and the scale was in motion
    Overload,   // not taken, and the scale was out of range
    BelowZero,  // a tare not taken, and the gross weight was below zero (a tare field has no sign)
    NoChange,   // frames came and none showed it, with no reason to see
    NoFrame,    // no frame came at all
    Overtaken,  // not seen before another command was written, which may have undone it
};

// "done", "refused" or "no_answer", and a word for the reason ("in_motion", "overload",
// "below_zero", "no_change", "no_frame", "overtaken"; empty for a command taken).
const char* verdictStatus(CommandVerdict verdict);
const char* verdictReason(CommandVerdict verdict);

struct CommandResult {
    IndicatorCommand command = IndicatorCommand::Tare;
    CommandVerdict verdict = CommandVerdict::NoFrame;
    int frames = 0;                   // frames judged after the command was written
    std::uint64_t afterMicros = 0;    // from the write to the verdict
    std::optional<Reading> shown;     // the last frame judged: what the scale showed then
    std::optional<IndicatorCommand> overtakenBy;
};

// In English, for logs and the plain listing: "tare taken: 2.000 kg", "zero refused: the scale
// was in motion", "print: no answer (no frame within 2.0 s)".
std::string resultText(const CommandResult& result);

// Watches the frames after one command was written. A frame whose last byte came before the
// write tells nothing of it. The command is taken as soon as a frame shows it; it is judged not
// taken once enough frames came without it (the indicator had time to answer), or when the time
// runs out.
class CommandJudge {
public:
    struct Settings {
        std::uint64_t timeoutMicros = 2'000'000;
        // An indicator that takes a command shows it within a frame or two; one frame more may
        // have been on its way when the command came.
        int frames = 4;
        // A scale that sent nothing for this long before the command is read on demand: a frame
        // that comes is the answer to a print.
        std::uint64_t quietMicros = 1'000'000;
    };

    // before: the last frame read before the write, with the time its last byte came.
    CommandJudge(IndicatorCommand command, std::uint64_t writtenMicros, const std::optional<Reading>& before,
                 std::optional<std::uint64_t> beforeMicros, Settings settings);
    CommandJudge(IndicatorCommand command, std::uint64_t writtenMicros, const std::optional<Reading>& before = {},
                 std::optional<std::uint64_t> beforeMicros = {})
        : CommandJudge(command, writtenMicros, before, beforeMicros, Settings{})
    {
    }

    // A frame whose last byte came at micros; the result once it is judged.
    std::optional<CommandResult> frame(const Reading& reading, std::uint64_t micros);
    // The time is micros and no frame came since the last call; the result once it ran out.
    std::optional<CommandResult> timeIs(std::uint64_t micros);
    // Another command was written before this one was judged: unless a frame still shows this
    // one, what the frames show is no verdict on it (a clear at once followed by a tare never
    // shows a gross frame).
    void overtake(IndicatorCommand later) { m_overtakenBy = later; }
    // When the time runs out.
    std::uint64_t deadline() const { return m_written + m_settings.timeoutMicros; }
    IndicatorCommand command() const { return m_command; }

private:
    bool shows(const Reading& reading) const;
    CommandResult result(CommandVerdict verdict, std::uint64_t micros) const;

    IndicatorCommand m_command;
    std::uint64_t m_written;
    std::optional<Reading> m_before;
    bool m_onDemand = false;
    Settings m_settings;
    int m_frames = 0;
    bool m_sawMotion = false, m_sawOverload = false, m_sawBelowZero = false;
    std::optional<Reading> m_last;
    std::optional<IndicatorCommand> m_overtakenBy;
};

// A command as the record stream says it: written, judged, or not written and why.
struct CommandEvent {
    enum class Stage {
        Sent,     // written to the line; a judged event follows
        Judged,   // result holds what the frames showed
        NotSent,  // not written: reason says why ("not_open", "write_failed", "busy")
        Refused,  // not taken from whoever asked: reason says why ("disabled", "unknown_command")
    };
    std::uint64_t id = 0;  // the same in a command's events; from 1 within a run
    std::optional<IndicatorCommand> command;  // none for a name no command has
    std::string asked;     // what was asked for, as it came (a name, a payload)
    std::string origin;    // who asked: "mqtt", "http", "websocket", "monitor"
    Stage stage = Stage::Sent;
    std::optional<CommandResult> result;
    std::string reason;
    std::string detail;    // words for a person, in English: why it was not written
};

// "sent", the verdict's status, "not_sent" or "refused".
const char* eventStatus(const CommandEvent& event);
// One line for the plain listing and the logs: "command 3 zero (mqtt): refused: the scale was in
// motion".
std::string commandEventText(const CommandEvent& event);
// The event as one JSON object without a line end: {"event":"command","id":3,"command":"zero",
// "status":"refused","reason":"in_motion","detail":…,"frames":4,"after_ms":230,"value":…,
// "tare_value":…,"origin":"mqtt","port":…,"time":…}. "command" is null for a name no command has,
// whose text is "asked"; what a stage does not know is left out.
void appendCommandJson(std::string& out, const CommandEvent& event, std::optional<std::string_view> port,
                       std::optional<std::string_view> time);

// The gross weight a reading shows (its weight plus its tare when net); nothing for an overload or
// a weight that is no number.
std::optional<double> grossOf(const Reading& reading);

}  // namespace p03
