/*
 * Turns a typed name into an indicator command and its bytes, judges from the readings that follow
 * whether the command was taken, and words the outcome for logs and JSON. CommandJudge keeps the
 * state of one command: frame ends the wait at once when shows recognises the effect, and
 * otherwise gathers reasons that timeIs weighs once enough frames came or the time ran out. The
 * caller must also call timeIs as time passes, since a silent line brings no frame to end the
 * wait. The judge does not remember having given a result, so the caller stops asking after the
 * first.
 */
#include "indicator_command.h"

#include "p03_frame.h"
#include "p03_text.h"
#include "reading_record.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace p03 {

namespace {

// The texts are compared with a name that is already normalised, so they must be lower case with
// single blanks between words. Slots left over stay empty and are skipped by the search.
struct Names {
    IndicatorCommand command;
    const char* english;
    std::string_view also[4];  // Portuguese and other spellings users type
};

constexpr Names kNames[] = {
    {IndicatorCommand::Tare, "tare", {"tara", "tarar"}},
    {IndicatorCommand::Zero, "zero", {"zerar"}},
    {IndicatorCommand::Clear, "clear", {"clear tare", "limpar", "limpar tara", "cancelar tara"}},
    {IndicatorCommand::Print, "print", {"imprimir"}},
};

// Runs of blanks, hyphens and underscores become one blank, written only when another character
// follows, so none is left at either end: " Clear_-Tare " gives "clear tare".
std::string normalised(std::string_view text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        // tolower is undefined for a negative char, which the byte of an accented letter can be.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-' || c == '_') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += static_cast<char>(std::tolower(u));
    }
    return out;
}

// One display step of a reading's weight: its factor times its increment.
double stepOf(const Reading& reading)
{
    if (const auto exponent = factorExponent(reading.display))
        return std::pow(10.0, *exponent) * reading.increment;
    // Without a factor the step comes from the decimals of the weight: two decimals and an
    // increment of 5 give 0.01 * 5 = 0.05.
    const int decimals = reading.weight ? reading.weight->decimals : 0;
    return std::pow(10.0, -decimals) * reading.increment;
}

// The factor 1.0001 absorbs rounding in the doubles, so that a weight of exactly one step still
// counts as zero, while two steps do not.
bool nearZero(double weight, const Reading& reading)
{
    // The last digit of a still scale may wander by a step about its zero.
    return std::fabs(weight) <= stepOf(reading) * 1.0001;
}

std::string weightWithUnit(const Decimal& weight, const Reading& reading)
{
    std::string text = weight.text();
    if (reading.unit)
        text += std::string(" ") + unitName(*reading.unit);
    return text;
}

std::string seconds(std::uint64_t micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(micros) / 1e6);
    return text;
}

}  // namespace

char commandLetter(IndicatorCommand command)
{
    switch (command) {
    case IndicatorCommand::Tare: return 'T';
    case IndicatorCommand::Zero: return 'Z';
    case IndicatorCommand::Clear: return 'C';
    case IndicatorCommand::Print: return 'P';
    }
    return '?';
}

std::string commandLine(IndicatorCommand command)
{
    return std::string{commandLetter(command), CR, LF};
}

const char* commandName(IndicatorCommand command)
{
    for (const Names& n : kNames)
        if (n.command == command)
            return n.english;
    return "?";
}

std::optional<IndicatorCommand> parseCommandName(std::string_view text)
{
    const std::string name = normalised(text);
    for (const Names& n : kNames) {
        // The name is lower case by now, so a single letter is raised again before it is compared:
        // "t" and "T" both find the tare.
        if (name == n.english || (name.size() == 1 && std::toupper(static_cast<unsigned char>(name[0])) == commandLetter(n.command)))
            return n.command;
        // Without the test for empty, a blank input would match the first unused slot and be read
        // as a tare.
        for (std::string_view other : n.also)
            if (!other.empty() && name == other)
                return n.command;
    }
    return std::nullopt;
}

const char* verdictStatus(CommandVerdict verdict)
{
    // Only a cause seen in the frames counts as a refusal. An overtaken command is reported as
    // unanswered, because its effect may have come and gone unseen.
    switch (verdict) {
    case CommandVerdict::Taken: return "done";
    case CommandVerdict::InMotion:
    case CommandVerdict::Overload:
    case CommandVerdict::BelowZero: return "refused";
    case CommandVerdict::NoChange:
    case CommandVerdict::NoFrame:
    case CommandVerdict::Overtaken: return "no_answer";
    }
    return "no_answer";
}

const char* verdictReason(CommandVerdict verdict)
{
    switch (verdict) {
    case CommandVerdict::Taken: return "";
    case CommandVerdict::InMotion: return "in_motion";
    case CommandVerdict::Overload: return "overload";
    case CommandVerdict::BelowZero: return "below_zero";
    case CommandVerdict::NoChange: return "no_change";
    case CommandVerdict::NoFrame: return "no_frame";
    case CommandVerdict::Overtaken: return "overtaken";
    }
    return "";
}

// A net weight of 0.500 with a tare of 2.000 gives 2.5. A net reading without a tare gives its
// weight as it stands.
std::optional<double> grossOf(const Reading& reading)
{
    const auto value = reading.value();
    if (!value)
        return std::nullopt;
    double gross = value->toDouble();
    if (reading.net && reading.tare)
        gross += reading.tare->toDouble();
    return gross;
}

std::string resultText(const CommandResult& r)
{
    const std::string name = commandName(r.command);
    switch (r.verdict) {
    case CommandVerdict::Taken:
        switch (r.command) {
        case IndicatorCommand::Tare:
            // For a command taken, shown is the very frame that proved it, so its tare is the one
            // now in force.
            if (r.shown && r.shown->tare)
                return "tare taken: " + weightWithUnit(*r.shown->tare, *r.shown);
            return "tare taken";
        case IndicatorCommand::Zero: return "zero taken";
        case IndicatorCommand::Clear: return "tare cleared";
        case IndicatorCommand::Print: return "print answered";
        }
        break;
    case CommandVerdict::InMotion: return name + " refused: the scale was in motion";
    case CommandVerdict::Overload: return name + " refused: the scale was out of range";
    case CommandVerdict::BelowZero: return name + " refused: the gross weight was below zero";
    case CommandVerdict::NoChange:
        return name + ": no answer (" + std::to_string(r.frames) + " frames in " + seconds(r.afterMicros)
               + " showed no change)";
    case CommandVerdict::NoFrame: return name + ": no answer (no frame within " + seconds(r.afterMicros) + ")";
    case CommandVerdict::Overtaken:
        return name + ": overtaken by " + (r.overtakenBy ? commandName(*r.overtakenBy) : "another command")
               + " before the frames showed it";
    }
    return name;
}

CommandJudge::CommandJudge(IndicatorCommand command, std::uint64_t writtenMicros, const std::optional<Reading>& before,
                           std::optional<std::uint64_t> beforeMicros, Settings settings)
    : m_command(command)
    , m_written(writtenMicros)
    , m_before(before)
    , m_settings(settings)
{
    // With no earlier frame, or none of known time, the scale counts as read on demand. The min
    // turns a frame time later than the write into a gap of 0, where the unsigned difference would
    // wrap to a huge one.
    m_onDemand = !before || !beforeMicros || writtenMicros - std::min(*beforeMicros, writtenMicros) > settings.quietMicros;
}

// Tells whether this one frame proves the command taken. Only the tare is compared with the frame
// before the write; the other commands are judged by the frame itself and, for a print, by
// m_onDemand.
bool CommandJudge::shows(const Reading& r) const
{
    switch (m_command) {
    case IndicatorCommand::Tare: {
        if (!r.net || !r.tare || r.overload)
            return false;
        // A tare that is new or differs from the one before the write is proof enough, even with
        // the net weight off zero. With 2.000 before and after, a net weight of 0.500 proves
        // nothing, since the old tare would look the same.
        const Reading* b = m_before ? &*m_before : nullptr;
        if (!b || !b->net || !b->tare || !r.tare->sameValue(*b->tare))
            return true;
        // Tared again at the load tared before: the same tare, the net weight at zero.
        const auto value = r.value();
        return value && nearZero(value->toDouble(), r);
    }
    case IndicatorCommand::Zero: {
        // The gross weight is tested because a net weight can be at zero with a load on the scale.
        // A frame in motion is not accepted, as the weight may only be passing through zero.
        const auto gross = grossOf(r);
        return gross && !r.motion && nearZero(*gross, r);
    }
    case IndicatorCommand::Clear:
        // A gross frame is enough even if the scale was gross before the write, so a clear with no
        // tare to remove is taken at the first frame without overload of any kind being
        // considered.
        return !r.net;
    case IndicatorCommand::Print:
        // A scale that sends continuously must set the print flag, since its frames would have
        // come anyway.
        return r.printKey || m_onDemand;
    }
    return false;
}

CommandResult CommandJudge::result(CommandVerdict verdict, std::uint64_t micros) const
{
    // Being overtaken replaces every verdict except Taken: a frame that shows the command still
    // counts after a later one was written.
    if (verdict != CommandVerdict::Taken && m_overtakenBy)
        verdict = CommandVerdict::Overtaken;
    // The min keeps the elapsed time at 0 if micros lies before the write.
    return CommandResult{m_command, verdict, m_frames, micros - std::min(micros, m_written), m_last, m_overtakenBy};
}

std::optional<CommandResult> CommandJudge::frame(const Reading& reading, std::uint64_t micros)
{
    if (micros < m_written)
        return std::nullopt;
    // A frame past the deadline is neither counted nor kept; it only ends the wait. One exactly at
    // the deadline is still judged.
    if (micros > deadline())
        return timeIs(micros);
    // Counted and kept before it is judged, so that a result given now includes this frame.
    ++m_frames;
    m_last = reading;
    if (shows(reading))
        return result(CommandVerdict::Taken, micros);
    // The reasons add up over the frames: motion in the first still explains a failure when the
    // fourth is still.
    m_sawMotion = m_sawMotion || reading.motion;
    m_sawOverload = m_sawOverload || reading.overload;
    if (m_command == IndicatorCommand::Tare) {
        const auto gross = grossOf(reading);
        // One step below zero is within the wander of an empty scale and is no reason for a
        // refused tare.
        m_sawBelowZero = m_sawBelowZero || (gross && *gross < 0 && !nearZero(*gross, reading));
    }
    if (m_frames < m_settings.frames)
        return std::nullopt;
    return timeIs(micros);
}

std::optional<CommandResult> CommandJudge::timeIs(std::uint64_t micros)
{
    // Either limit ends the wait. With the default settings that is four frames or two seconds,
    // whichever comes first.
    if (micros < deadline() && m_frames < m_settings.frames)
        return std::nullopt;
    // A late call still reports the deadline: asked at 2.7 s with a timeout of 2 s, the result
    // says 2.0 s.
    const std::uint64_t at = std::min(micros, deadline());
    if (m_frames == 0)
        return result(CommandVerdict::NoFrame, at);
    // Several reasons may have been seen, and the first in this order is the one reported:
    // overload, motion, then below zero.
    if (m_sawOverload)
        return result(CommandVerdict::Overload, at);
    if (m_sawMotion)
        return result(CommandVerdict::InMotion, at);
    if (m_sawBelowZero)
        return result(CommandVerdict::BelowZero, at);
    return result(CommandVerdict::NoChange, at);
}

const char* eventStatus(const CommandEvent& event)
{
    switch (event.stage) {
    case CommandEvent::Stage::Sent: return "sent";
    // A judged event that carries no result is reported as unanswered.
    case CommandEvent::Stage::Judged: return event.result ? verdictStatus(event.result->verdict) : "no_answer";
    case CommandEvent::Stage::NotSent: return "not_sent";
    case CommandEvent::Stage::Refused: return "refused";
    }
    return "";
}

std::string commandEventText(const CommandEvent& e)
{
    std::string text = "command " + std::to_string(e.id) + " ";
    text += e.command ? std::string(commandName(*e.command)) : quotedText(e.asked);
    if (!e.origin.empty())
        text += " (" + e.origin + ")";
    text += ": ";
    switch (e.stage) {
    case CommandEvent::Stage::Sent: text += "sent"; break;
    case CommandEvent::Stage::Judged: text += e.result ? resultText(*e.result) : "no answer"; break;
    case CommandEvent::Stage::NotSent: text += "not sent: " + e.detail; break;
    case CommandEvent::Stage::Refused: text += "refused: " + e.detail; break;
    }
    return text;
}

void appendCommandJson(std::string& out, const CommandEvent& e, std::optional<std::string_view> port,
                       std::optional<std::string_view> time)
{
    // The event and id come first without condition, so each later field can bring its own leading
    // comma.
    out += "{\"event\":\"command\",\"id\":";
    out += std::to_string(e.id);
    out += ",\"command\":";
    if (e.command) {
        out += '"';
        out += commandName(*e.command);
        out += '"';
    } else {
        out += "null,\"asked\":";
        appendJsonText(out, outsideText(e.asked));
    }
    out += ",\"status\":\"";
    out += eventStatus(e);
    out += '"';
    std::string reason = e.reason;
    std::string detail = e.detail;
    // A result speaks for itself: its words replace any reason and detail set in the event. A
    // command taken has an empty reason, which leaves that field out below.
    if (e.stage == CommandEvent::Stage::Judged && e.result) {
        reason = verdictReason(e.result->verdict);
        detail = resultText(*e.result);
    }
    if (!reason.empty()) {
        out += ",\"reason\":";
        appendJsonText(out, reason);
    }
    if (!detail.empty()) {
        out += ",\"detail\":";
        appendJsonText(out, detail);
    }
    if (e.stage == CommandEvent::Stage::Judged && e.result) {
        const CommandResult& r = *e.result;
        out += ",\"frames\":" + std::to_string(r.frames);
        // Rounded to the nearest millisecond: 230400 gives 230 and 230500 gives 231.
        out += ",\"after_ms\":" + std::to_string((r.afterMicros + 500) / 1000);
        if (r.shown) {
            const auto value = r.shown->value();
            // A reading without a weight keeps the field as a bare null, whereas a missing unit is
            // left out altogether.
            out += ",\"value\":" + (value ? value->shortest() : std::string("null"));
            out += ",\"tare_value\":" + (r.shown->tare ? r.shown->tare->shortest() : std::string("null"));
            out += ",\"net\":";
            out += r.shown->net ? "true" : "false";
            out += ",\"motion\":";
            out += r.shown->motion ? "true" : "false";
            if (r.shown->unit) {
                out += ",\"unit\":\"";
                out += unitName(*r.shown->unit);
                out += '"';
            }
        }
    }
    if (!e.origin.empty()) {
        out += ",\"origin\":";
        appendJsonText(out, e.origin);
    }
    if (port) {
        out += ",\"port\":";
        appendJsonText(out, *port);
    }
    if (time) {
        out += ",\"time\":";
        appendJsonText(out, *time);
    }
    out += '}';
}

}  // namespace p03
