/*
 * Turns the lines of a scenario, or of live control, into Step values, and answers a bad line with
 * a message for whoever wrote it. A line loses its comment, is cut into words, and is read from
 * left to right through a StepReader: weight, unit, duration. parseScenario runs parseStep over a
 * whole text and adds the rules that hold between steps; parseLiveLine takes off now or run first
 * and hands anything else to the same parseStep. Numbers stay integers throughout, in millionths
 * or microseconds.
 */
#include "scenario.h"

#include "p03_text.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace p03 {

namespace {

// Far above what six digits show at any display (999999 x 100), and far below what a count of
// millionths can hold: a ramp's arithmetic never overflows.
constexpr MicroWeight kMaxWeightUnits = 1000000000;
constexpr int kMaxDecimals = 6;
// Also where millionths stops reading digits, for weights as well as durations. The largest whole
// part it keeps is about ten times this, 8.64e12, and times kMicroPerUnit that is 8.64e18, just
// under the 9.22e18 a 64-bit integer holds: a higher limit could overflow there.
constexpr Micros kMaxDuration = Micros{864000} * 1000000;  // ten days
constexpr int kMaxNoise = 1000;

// Splits at spaces, tabs and carriage returns, so a CR LF file leaves no stray CR in a word. The
// arrow is a word of its own even in -5->-3, which gives -5, -> and -3.
std::vector<std::string> tokens(std::string_view line)
{
    // "0->18250" reads as "0 -> 18250".
    std::string spaced;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.substr(i, 2) == "->") {
            spaced += " -> ";
            ++i;
        } else {
            spaced += line[i];
        }
    }
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < spaced.size()) {
        while (i < spaced.size() && (spaced[i] == ' ' || spaced[i] == '\t' || spaced[i] == '\r'))
            ++i;
        std::size_t end = i;
        while (end < spaced.size() && spaced[end] != ' ' && spaced[end] != '\t' && spaced[end] != '\r')
            ++end;
        if (end > i)
            out.emplace_back(spaced.substr(i, end - i));
        i = end;
    }
    return out;
}

// A decimal number with a point and at most six decimals, in millionths; nothing for anything
// else (a comma, an exponent, a unit stuck to it).
std::optional<std::int64_t> millionths(std::string_view text, bool allowSign)
{
    std::size_t i = 0;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t whole = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (whole > kMaxDuration)  // beyond every limit: the caller refuses it
            return std::numeric_limits<std::int64_t>::max();
        whole = whole * 10 + (text[i] - '0');
    }
    std::int64_t fraction = 0;
    int decimals = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++decimals) {
            // A seventh decimal is refused rather than rounded, even when it is a zero.
            if (decimals == kMaxDecimals)
                return std::nullopt;
            fraction = fraction * 10 + (text[i] - '0');
        }
    }
    // Anything left over makes the word no number, and so does a sign or a point alone. 12. and .5
    // both pass, since a digit on either side is enough.
    if (i != text.size() || digits + static_cast<std::size_t>(decimals) == 0)
        return std::nullopt;
    // Scales the fraction to millionths: 1.5 has fraction 5 and one decimal, so five rounds make
    // it 500000 and the value is 1500000.
    for (int d = decimals; d < kMaxDecimals; ++d)
        fraction *= 10;
    const std::int64_t value = whole * kMicroPerUnit + fraction;
    return negative ? -value : value;
}

// A file's word in a message: it may be anything, of any length.
std::string quoted(std::string_view text)
{
    return quotedText(text);
}

// A cursor over one step's words. The reading methods write their complaint to error and return
// nothing or false when a word does not fit. peek and take do not check for the end, so atEnd must
// be asked first. The unit is only viewed: its text must outlive the reader.
class StepReader {
public:
    StepReader(std::vector<std::string> words, std::string_view unit)
        : m_words(std::move(words))
        , m_unit(unit)
    {
    }

    bool atEnd() const { return m_next == m_words.size(); }
    const std::string& peek() const { return m_words[m_next]; }
    std::string take() { return m_words[m_next++]; }

    std::optional<MicroWeight> weight(std::string& error)
    {
        if (atEnd()) {
            error = "a weight is missing";
            return std::nullopt;
        }
        const std::string word = take();
        const auto w = millionths(word, true);
        if (!w) {
            error = quoted(word) + " is no weight: write a number with a point, at most six decimals (12.34)";
            return std::nullopt;
        }
        if (std::llabs(*w) > kMaxWeightUnits * kMicroPerUnit) {
            error = quoted(word) + " is beyond any scale: at most 1000000000 either side";
            return std::nullopt;
        }
        return *w;
    }

    // The unit after a weight, when one is written: it must be the indicator's.
    bool unitIfAny(std::string& error)
    {
        // Only a word made wholly of letters is taken for a unit. Something like 2s or 1.5x stays
        // where it is, for durationIfAny to read or complain of.
        if (atEnd() || durationOf(peek()) || !isUnitWord(peek()))
            return true;
        const std::string word = take();
        if (word != m_unit) {
            error = quoted(word) + " is not this indicator's unit (" + std::string(m_unit)
                    + "): weights are numbers in its unit";
            return false;
        }
        return true;
    }

    // The duration at the end of a step, when one is written.
    bool durationIfAny(std::optional<Micros>& duration, std::string& error)
    {
        // A missing duration is no error here; parseStep refuses it for ramp, settle and unplug.
        if (atEnd())
            return true;
        const std::string word = take();
        duration = durationOf(word);
        if (!duration) {
            error = quoted(word) + " is no duration: write a number and s, ms or min (2s, 1.5s, 500ms)";
            return false;
        }
        // Zero can also come from the conversion: 0.0001ms is a tenth of a microsecond, which the
        // integer division turns into 0.
        if (*duration <= 0 || *duration > kMaxDuration) {
            error = quoted(word) + " is no duration a step can take: above 0 and at most ten days";
            return false;
        }
        return true;
    }

    bool end(std::string& error)
    {
        if (atEnd())
            return true;
        error = quoted(peek()) + " is more than the step takes";
        return false;
    }

private:
    static bool isUnitWord(const std::string& word)
    {
        return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
    }

    // 500ms is 500000000 millionths of a millisecond, times 1000, over 1000000: 500000
    // microseconds. The product needs 128 bits because minutes can pass 64: for 864000min it is
    // about 5.2e19.
    static std::optional<Micros> durationOf(const std::string& word)
    {
        // ms stands before s because 500ms ends in s too: with s tried first, 500m would be left,
        // which is no number, and the word would be refused.
        static constexpr std::pair<std::string_view, std::int64_t> kUnits[] = {
            {"ms", 1000}, {"min", 60 * 1000000}, {"s", 1000000}};
        for (const auto& [suffix, micros] : kUnits) {
            if (word.size() <= suffix.size() || word.compare(word.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const auto number = millionths(std::string_view(word).substr(0, word.size() - suffix.size()), false);
            if (!number)
                return std::nullopt;
            if (*number > kMaxDuration)
                return kMaxDuration + 1;
            // millionths of a second, minute or millisecond, to microseconds
            return static_cast<Micros>((static_cast<__int128>(*number) * micros) / 1000000);
        }
        return std::nullopt;
    }

    std::vector<std::string> m_words;
    std::size_t m_next = 0;
    std::string_view m_unit;
};

// The first # ends the line wherever it stands, so the file name after run cannot contain one
// either. A line of blanks or comment alone comes back empty, which parseScenario skips.
std::string withoutComment(std::string_view line)
{
    const std::size_t hash = line.find('#');
    std::string_view kept = line.substr(0, hash);
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t' || kept.back() == '\r'))
        kept.remove_suffix(1);
    while (!kept.empty() && (kept.front() == ' ' || kept.front() == '\t'))
        kept.remove_prefix(1);
    return std::string(kept);
}

}  // namespace

Micros Scenario::length() const
{
    Micros total = 0;
    for (const Step& step : steps)
        total += step.duration.value_or(0);
    return total;
}

bool isIndicatorCommand(std::string_view text)
{
    return text.size() == 1 && std::find(std::begin(kIndicatorCommands), std::end(kIndicatorCommands), text[0])
                                    != std::end(kIndicatorCommands);
}

// The first word picks the branch, which fills the fields its kind uses. After a failure some
// fields hold placeholder zeros, but such a step is not returned: ok is checked first.
std::variant<Step, std::string> parseStep(std::string_view line, std::string_view unit)
{
    Step step;
    step.text = withoutComment(line);
    StepReader in(tokens(step.text), unit);
    std::string error;
    if (in.atEnd())
        return std::string("the line holds no step");
    const std::string name = in.take();
    bool ok = true;
    if (name == "hold") {
        step.kind = StepKind::Hold;
        const auto w = in.weight(error);
        // The chain stops at the first part that fails, so error keeps that part's message. A hold
        // may lack a duration here; parseScenario decides whether its place allows that.
        ok = w && in.unitIfAny(error) && in.durationIfAny(step.duration, error);
        step.to = w.value_or(0);
    } else if (name == "ramp") {
        step.kind = StepKind::Ramp;
        const auto from = in.weight(error);
        ok = from.has_value();
        if (ok && (in.atEnd() || in.take() != "->")) {
            error = "a ramp goes from one weight to another: ramp 0 -> 18250 kg 4s";
            ok = false;
        }
        // After a failed arrow the second weight is not read, or its message could replace the
        // ramp's.
        const auto to = ok ? in.weight(error) : std::nullopt;
        ok = ok && to && in.unitIfAny(error) && in.durationIfAny(step.duration, error);
        if (ok && !step.duration) {
            error = "a ramp needs its duration (4s)";
            ok = false;
        }
        step.from = from.value_or(0);
        step.to = to.value_or(0);
    } else if (name == "settle") {
        step.kind = StepKind::Settle;
        ok = in.durationIfAny(step.duration, error);
        if (ok && !step.duration) {
            error = "settle needs its duration (1.5s)";
            ok = false;
        }
    } else if (name == "noise") {
        step.kind = StepKind::Noise;
        const std::string n = in.atEnd() ? std::string() : in.take();
        char* end = nullptr;
        const long value = n.empty() ? -1 : std::strtol(n.c_str(), &end, 10);
        // n.empty() must come first: strtol has not run then and end is still null. The sign test
        // refuses -0 and +5, which the range would let through; a number too large for long comes
        // back as the largest long and fails the range.
        if (n.empty() || *end != '\0' || value < 0 || value > kMaxNoise || n[0] == '+' || n[0] == '-') {
            error = "noise takes a whole number of increments from 0 to 1000, not " + (n.empty() ? "nothing" : quoted(n));
            ok = false;
        }
        step.noise = static_cast<int>(value);
    } else if (name == "overload" || name == "silent") {
        step.kind = name == "overload" ? StepKind::Overload : StepKind::Silent;
        ok = in.durationIfAny(step.duration, error);
    } else if (name == "unplug") {
        step.kind = StepKind::Unplug;
        ok = in.durationIfAny(step.duration, error);
        if (ok && !step.duration) {
            error = "unplug needs the time until the cable is back (2s)";
            ok = false;
        }
    } else if (name == "motion") {
        step.kind = StepKind::Motion;
        const std::string state = in.atEnd() ? std::string() : in.take();
        if (state != "on" && state != "off") {
            error = "motion is on or off, not " + (state.empty() ? "nothing" : quoted(state));
            ok = false;
        }
        step.motion = state == "on";
    } else if (isIndicatorCommand(name)) {
        step.kind = StepKind::Command;
        step.command = name[0];
    } else {
        return quoted(name)
               + " is no step: hold, ramp, settle, noise, overload, silent, unplug, motion, or a command T, Z, C or P";
    }
    if (ok)
        ok = in.end(error);
    if (!ok)
        return error;
    return step;
}

std::variant<LiveLine, std::string> parseLiveLine(std::string_view line, std::string_view unit)
{
    LiveLine live;
    std::string_view rest = line;
    // Looks at the next word without consuming it, so a word that is neither now nor run is still
    // there for parseStep. The result must be a view into rest, because after measures by pointer
    // how far to move.
    const auto word = [&rest]() {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::string_view();
        const std::size_t end = rest.find_first_of(" \t\r", start);
        return rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    };
    const auto after = [&rest](std::string_view taken) {
        rest.remove_prefix(static_cast<std::size_t>(taken.data() + taken.size() - rest.data()));
    };
    if (const std::string_view first = word(); first == "now") {
        live.now = true;
        after(first);
    }
    if (const std::string_view first = word(); first == "run") {
        if (live.now)
            return std::string("run starts its scenario at once: write run FILE");
        after(first);
        live.kind = LiveLine::Kind::Run;
        // The rest of the line is the file's name, spaces and all, but for those around it and a comment.
        const std::string file = withoutComment(rest);
        if (file.empty())
            return std::string("run needs the scenario's file: run truck.txt");
        live.file = file;
        return live;
    }
    auto parsed = parseStep(rest, unit);
    // Compared by its exact text, so the message parseStep returns for an empty line must be
    // changed in both places. A bare now, or one with only a comment, ends up here.
    if (auto* message = std::get_if<std::string>(&parsed))
        return live.now && *message == "the line holds no step" ? std::string("now needs a step: now hold 0 kg")
                                                                : *message;
    live.step = std::move(std::get<Step>(parsed));
    return live;
}

// Blank and comment lines count too, so the numbers match the file. Without loop, a text with no
// steps is no error and gives an empty scenario.
std::variant<Scenario, ScenarioError> parseScenario(std::string_view text, std::string_view unit, bool loop)
{
    Scenario scenario;
    int number = 0;
    std::size_t start = 0;
    // Points into scenario.steps, which a push_back could move. It stays valid because, once it is
    // set, the next step returns an error before anything more is added.
    const Step* endless = nullptr;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (withoutComment(line).empty())
            continue;
        auto parsed = parseStep(line, unit);
        if (auto* message = std::get_if<std::string>(&parsed))
            return ScenarioError{number, *message};
        Step& step = std::get<Step>(parsed);
        step.line = number;
        if (endless)
            return ScenarioError{number, "the step of line " + std::to_string(endless->line)
                                             + " has no duration and lasts for good: this one would never come"};
        scenario.steps.push_back(std::move(step));
        const Step& added = scenario.steps.back();
        // Only hold, overload and silent can get here without a duration: parseStep has refused
        // the other lasting steps.
        if (!added.isInstant() && !added.duration) {
            if (loop)
                return ScenarioError{number, "a scenario that repeats needs a duration on every step"};
            endless = &added;
        }
    }
    // Each lasting step has a duration above 0 by now, so a zero length means only instant steps,
    // or none, and the rounds would repeat without time passing.
    if (loop && scenario.length() == 0)
        return ScenarioError{0, "a scenario that repeats must take some time: no step of it has a duration"};
    return scenario;
}

// Sign and magnitude are handled apart: -500000 has the whole part 0, which could not carry the
// minus of -0.5.
std::string weightText(MicroWeight weight)
{
    const bool negative = weight < 0;
    // Negated as unsigned, since the lowest 64-bit value has no positive counterpart and negating
    // it signed would overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(weight) : static_cast<std::uint64_t>(weight);
    std::string text = std::to_string(magnitude / kMicroPerUnit);
    std::uint64_t fraction = magnitude % kMicroPerUnit;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Puts back the leading zeros to_string leaves out: 50000 becomes 050000, then 05 after
        // the trim, so the text is 0.05 and not 0.5. The trim ends because fraction is not 0.
        digits.insert(0, kMaxDecimals - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return negative ? "-" + text : text;
}

}  // namespace p03
