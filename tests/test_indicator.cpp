// The simulated indicator without any port: its scenario format, its display, its commands, the
// bytes it reads commands from and the schedule of its frames.
#include "dialect_reader.h"
#include "frame_schedule.h"
#include "indicator.h"
#include "reading.h"
#include "reading_record.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace p03;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Scenario times are whole microseconds and weights whole millionths of the indicator's unit, so
// "2s" reads as 2000000 and "12.34 kg" as 12340000. Times such as 15 * kSecond / 10 are therefore
// integer arithmetic, here 1500000 or 1.5 s, and can be compared exactly at the edges of steps.
constexpr Micros kSecond = 1000000;

// A text that the parser refuses fails the test with its line and message, but does not stop it:
// gtest's fatal ASSERT macros need a function returning void, so this one records the failure and
// hands back an empty scenario. The loop flag goes to the parser because a repeating scenario has
// stricter rules about durations.
Scenario scenarioOf(const std::string& text, bool loop = false, std::string_view unit = "kg")
{
    auto parsed = parseScenario(text, unit, loop);
    if (auto* error = std::get_if<ScenarioError>(&parsed)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->message;
        return {};
    }
    return std::get<Scenario>(parsed);
}

// What a reader makes of a frame the indicator sent.
Reading readBack(const std::string& frame, Dialect dialect)
{
    DialectReader reader(dialect, ".");
    std::vector<Reading> readings;
    const auto sink = [&](const DecodedBatch& b) { readings.push_back(makeReading(b)); };
    reader.receive(frame.data(), static_cast<std::uint32_t>(frame.size()), sink);
    // A frame without a checksum byte may still be held after its CR, as the byte after it could
    // belong to it. Nothing follows here, so finish has to bring out what is held; without it the
    // count below could be 0 for a good frame.
    reader.finish(sink);
    EXPECT_EQ(readings.size(), 1u) << frame;
    // The count check above lets the test go on after a failure, so an empty list must be handled
    // here: calling front() on an empty vector is undefined.
    return readings.empty() ? Reading{} : readings.front();
}

// A reading without a weight becomes "none", so that a comparison fails with readable text instead
// of dereferencing an empty optional.
std::string weightOf(const Reading& r)
{
    return r.weight ? r.weight->text() : "none";
}

// Both numbers are codes, not sizes. Display 0 is x 10, 1 is x 1, 3 is x 0.01 and 7 is x 100;
// increment 0, 1 and 2 count in steps of 1, 2 and 5 of the last digit shown. The defaults thus
// give a classic indicator that shows hundredths in steps of 0.01.
IndicatorSettings settings(int display = 3, int increment = 0, Dialect dialect = Dialect::Classic)
{
    IndicatorSettings s;
    s.frame.display = display;
    s.frame.increment = increment;
    s.dialect = dialect;
    return s;
}

// The frame at t, read back.
Reading at(Indicator& indicator, Micros t)
{
    // The steps up to t must have begun before the frame is asked for, since they set its weight,
    // motion and tare. The tests pass times that never go back, as the indicator carries its state
    // from one call to the next.
    indicator.advanceTo(t);
    const auto frame = indicator.frameAt(t);
    EXPECT_TRUE(frame.has_value()) << "silent at " << t;
    // A silent or unplugged indicator gives no frame. That fails the test above, and the empty
    // reading merely lets the caller finish, so tests that expect silence call frameAt themselves.
    return frame ? readBack(*frame, indicator.settings().dialect) : Reading{};
}

}  // namespace

// Each line is parsed alone and compared field by field, including the fields its kind does not
// use, which must stay at zero, false or empty. A comment after # and a leading tab do not change
// the step.
TEST(ScenarioFormat, EveryStepKindReadsAsWritten)
{
    // An empty duration has two meanings: hold and silent then last for good, while noise, motion
    // and the commands take no time at all. A hold puts its weight in "to" and leaves "from" at 0;
    // a ramp fills both. 1.5min must come out as 90 s.
    struct Case {
        const char* line;
        StepKind kind;
        std::optional<Micros> duration;
        MicroWeight from, to;
        int noise;
        bool motion;
        char command;
    } cases[] = {
        {"hold 0 kg 2s", StepKind::Hold, 2 * kSecond, 0, 0, 0, false, 0},
        {"hold 12.34 kg", StepKind::Hold, std::nullopt, 0, 12340000, 0, false, 0},
        {"hold -0.5 250ms", StepKind::Hold, 250000, 0, -500000, 0, false, 0},
        {"ramp 0 -> 18250 kg 4s   # motion on while it moves", StepKind::Ramp, 4 * kSecond, 0, 18250000000, 0,
         false, 0},
        {"ramp 18250->0 kg 1.5min", StepKind::Ramp, 90 * kSecond, 18250000000, 0, 0, false, 0},
        {"settle 1.5s", StepKind::Settle, 1500000, 0, 0, 0, false, 0},
        {"noise 2", StepKind::Noise, std::nullopt, 0, 0, 2, false, 0},
        {"overload 1s", StepKind::Overload, kSecond, 0, 0, 0, false, 0},
        {"silent", StepKind::Silent, std::nullopt, 0, 0, 0, false, 0},
        {"silent 3s", StepKind::Silent, 3 * kSecond, 0, 0, 0, false, 0},
        {"unplug 2.5s", StepKind::Unplug, 2500000, 0, 0, 0, false, 0},
        {"\tmotion on", StepKind::Motion, std::nullopt, 0, 0, 0, true, 0},
        {"motion off", StepKind::Motion, std::nullopt, 0, 0, 0, false, 0},
        {"T", StepKind::Command, std::nullopt, 0, 0, 0, false, 'T'},
        {"P # print", StepKind::Command, std::nullopt, 0, 0, 0, false, 'P'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parseStep(c.line, "kg");
        // The message after << is evaluated only when the assertion fails, and then the variant
        // holds the error text, so the std::get there cannot throw for a parsed step.
        ASSERT_TRUE(std::holds_alternative<Step>(parsed)) << std::get<std::string>(parsed);
        const Step& s = std::get<Step>(parsed);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.duration, c.duration);
        EXPECT_EQ(s.from, c.from);
        EXPECT_EQ(s.to, c.to);
        EXPECT_EQ(s.noise, c.noise);
        EXPECT_EQ(s.motion, c.motion);
        EXPECT_EQ(s.command, c.command);
    }
}

TEST(ScenarioFormat, BadStepsAreRefusedWithWhatIsWrong)
{
    // Ten thousand digits as one word: the message must quote its first 64 characters and an
    // ellipsis, so that its length does not follow the input's.
    const std::string longWord(10000, '9');
    const std::pair<std::string, std::string> cases[] = {
        {"jump 5 kg", "'jump' is no step: hold, ramp, settle, noise, overload, silent, unplug, motion, or a command T, Z, C or P"},
        {"hold", "a weight is missing"},
        {"hold 12,34 kg", "'12,34' is no weight: write a number with a point, at most six decimals (12.34)"},
        {"hold 1.2345678", "'1.2345678' is no weight: write a number with a point, at most six decimals (12.34)"},
        {"hold 1e3 kg", "'1e3' is no weight: write a number with a point, at most six decimals (12.34)"},
        {"hold 2000000000 kg", "'2000000000' is beyond any scale: at most 1000000000 either side"},
        {"hold 5 lb 2s", "'lb' is not this indicator's unit (kg): weights are numbers in its unit"},
        {"hold 5 kg 2", "'2' is no duration: write a number and s, ms or min (2s, 1.5s, 500ms)"},
        {"hold 5 kg 0s", "'0s' is no duration a step can take: above 0 and at most ten days"},
        {"hold 5 kg 2s 3s", "'3s' is more than the step takes"},
        {"ramp 0 18250 kg 4s", "a ramp goes from one weight to another: ramp 0 -> 18250 kg 4s"},
        {"ramp 0 -> 18250 kg", "a ramp needs its duration (4s)"},
        {"settle", "settle needs its duration (1.5s)"},
        {"unplug", "unplug needs the time until the cable is back (2s)"},
        {"noise -2", "noise takes a whole number of increments from 0 to 1000, not '-2'"},
        {"noise 1.5", "noise takes a whole number of increments from 0 to 1000, not '1.5'"},
        {"noise", "noise takes a whole number of increments from 0 to 1000, not nothing"},
        {"motion maybe", "motion is on or off, not 'maybe'"},
        {"t", "'t' is no step: hold, ramp, settle, noise, overload, silent, unplug, motion, or a command T, Z, C or P"},
        {"# only a comment", "the line holds no step"},
        // A file's words are quoted so that they cannot act on the terminal, nor run on for ever.
        {"hold \x1b[2J\x1b]0;title\x07 kg", "'<ESC>[2J<ESC>]0;title<BEL>' is no weight: write a number with a point, "
                                             "at most six decimals (12.34)"},
        {"ho\0ld 5 kg"s, "'ho<NUL>ld' is no step: hold, ramp, settle, noise, overload, silent, unplug, motion, or a command T, "
                         "Z, C or P"},
        {"hold 5 kg " + longWord, "'" + std::string(64, '9') + "\u2026' is no duration: write a number and s, ms or min "
                                  "(2s, 1.5s, 500ms)"},
    };
    // Lines are std::string rather than char pointers because one case has a NUL inside it, which
    // would otherwise end the text early. Messages are compared whole, so a change of wording in
    // the parser has to be made in this table too.
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        const auto parsed = parseStep(line, "kg");
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_EQ(std::get<std::string>(parsed), message);
    }
}

TEST(ScenarioFormat, AFileIsReadWholeOrRefusedAtItsFirstBadLine)
{
    const std::string truck = "# truck arrives, settles, leaves\n"
                              "hold 0 kg 2s\n"
                              "ramp 0 -> 18250 kg 4s        # motion on while it moves\n"
                              "settle 1.5s                  # motion on, small swings, then still\n"
                              "hold 18250 kg 10s\n"
                              "noise 2                      # +- 2 increments from here on\n"
                              "overload 1s\n"
                              "\n"
                              "silent 3s                    # sends nothing, as a scale that hangs\n"
                              "ramp 18250 -> 0 kg 3s\n";
    const Scenario s = scenarioOf(truck);
    ASSERT_EQ(s.steps.size(), 8u);
    EXPECT_EQ(s.steps.front().line, 2);
    EXPECT_EQ(s.steps.back().line, 10);
    // The timed steps add up to 2 + 4 + 1.5 + 10 + 1 + 3 + 3 = 24.5 s; the noise step adds
    // nothing.
    EXPECT_EQ(s.length(), 24500000);

    struct Case {
        std::string text;
        bool loop;
        int line;
        std::string message;
    } cases[] = {
        {"hold 0 kg 2s\nhold 1 kg 1s\nhold x kg\n", false, 3,
         "'x' is no weight: write a number with a point, at most six decimals (12.34)"},
        {"hold 0 kg\nhold 1 kg 1s\n", false, 2,
         "the step of line 1 has no duration and lasts for good: this one would never come"},
        {"hold 0 kg 1s\nsilent\n", true, 2, "a scenario that repeats needs a duration on every step"},
        {"noise 2\nT\n", true, 0, "a scenario that repeats must take some time: no step of it has a duration"},
        {"hold 5 kg 1s\n", false, 1, "'kg' is not this indicator's unit (lb): weights are numbers in its unit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseScenario(c.text, c.line == 1 ? "lb" : "kg", c.loop);
        ASSERT_TRUE(std::holds_alternative<ScenarioError>(parsed));
        EXPECT_EQ(std::get<ScenarioError>(parsed).line, c.line);
        EXPECT_EQ(std::get<ScenarioError>(parsed).message, c.message);
    }
    // The endless step is fine where nothing follows it, and so are CR LF line ends.
    EXPECT_EQ(scenarioOf("hold 0 kg 1s\r\nhold 5 kg\r\n").steps.size(), 2u);
}

// A live line is a step, a step after "now", or "run" with a file name. The keywords count only as
// whole words, so "nowhere" is read as an unknown step, and a step after "now" is refused with the
// same message as it would be alone.
TEST(ScenarioFormat, LiveLinesAreStepsThatMayCutInOrScenariosToRun)
{
    // When error is filled, the loop compares nothing else and the later columns carry no meaning.
    // A file name keeps the spaces inside it, as in "the truck.txt", but loses those around it and
    // the comment.
    struct Case {
        const char* line;
        std::string error;  // empty: taken
        bool run, now;
        const char* what;   // the step's text, or the file's name
    } cases[] = {
        {"hold 5 kg 2s", "", false, false, "hold 5 kg 2s"},
        {"now  ramp 0 -> 5 kg 1s  # at once", "", false, true, "ramp 0 -> 5 kg 1s"},
        {"now T", "", false, true, "T"},
        {"run truck.txt", "", true, false, "truck.txt"},
        {"run  the truck.txt  # a comment", "", true, false, "the truck.txt"},
        {"nowhere", "'nowhere' is no step: hold, ramp, settle, noise, overload, silent, unplug, motion, or a command "
                    "T, Z, C or P", false, false, ""},
        {"now", "now needs a step: now hold 0 kg", false, false, ""},
        {"now run truck.txt", "run starts its scenario at once: write run FILE", false, false, ""},
        {"run", "run needs the scenario's file: run truck.txt", false, false, ""},
        {"run   # nothing", "run needs the scenario's file: run truck.txt", false, false, ""},
        {"now unplug", "unplug needs the time until the cable is back (2s)", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parseLiveLine(c.line, "kg");
        if (!c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_EQ(std::get<std::string>(parsed), c.error);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<LiveLine>(parsed)) << std::get<std::string>(parsed);
        const LiveLine& live = std::get<LiveLine>(parsed);
        EXPECT_EQ(live.kind == LiveLine::Kind::Run, c.run);
        EXPECT_EQ(live.now, c.now);
        // The text kept with a step has no "now", no comment and no outer spaces. It is what the
        // indicator's log later shows, so it must read like the same step in a file.
        EXPECT_EQ(c.run ? live.file : live.step.text, c.what);
    }
}

// A weight is rounded to the nearest multiple of the increment, counted in display units, with
// halves going away from zero. 12.35 kg at x 0.01 is 1235 units, midway between the multiples of
// two 1234 and 1236, and shows as 12.36. 18274 kg at x 10 is 1827.4 units; in fives that is 1825,
// shown as 18250.
TEST(IndicatorDisplay, WeightsRoundToTheDecimalsAndTheIncrement)
{
    struct Case {
        const char* name;
        int display, increment;
        Dialect dialect;
        MicroWeight weight;
        const char* shown;
    } cases[] = {
        {"x 0.01, half up", 3, 0, Dialect::Classic, 12345000, "12.35"},
        {"x 0.01, below half", 3, 0, Dialect::Classic, 12344999, "12.34"},
        {"x 0.01, half away from zero below it", 3, 0, Dialect::Classic, -12345000, "-12.35"},
        {"increment 2", 3, 1, Dialect::Classic, 12350000, "12.36"},
        {"increment 2, just below", 3, 1, Dialect::Classic, 12349999, "12.34"},
        {"increment 5", 3, 2, Dialect::Classic, 12370000, "12.35"},
        {"increment 5, up", 3, 2, Dialect::Classic, 12375000, "12.40"},
        {"x 10, increment 5", 0, 2, Dialect::Classic, 18274000000, "18250"},
        {"x 1", 1, 0, Dialect::Classic, 18250400000, "18250"},
        {"x 0.0001", 5, 0, Dialect::Classic, 1234567, "1.2346"},
        {"x 0.00001, standard", 6, 0, Dialect::Standard, 1234567, "1.23457"},
        {"x 100, standard", 7, 0, Dialect::Standard, 123456000000, "123500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The weight travels as text through the scenario parser, so weightText must write the
        // millionths in full: 12.344999 rounds down where 12.345 rounds up. The hold has no
        // duration, and the frame at time 0 already shows it.
        Indicator indicator(settings(c.display, c.increment, c.dialect),
                            scenarioOf("hold " + weightText(c.weight) + " kg"));
        const Reading r = at(indicator, 0);
        EXPECT_EQ(weightOf(r), c.shown);
        EXPECT_EQ(r.negative, c.weight < 0);
        EXPECT_FALSE(r.motion);
        EXPECT_FALSE(r.overload);
    }
}

// With hundredths on display, six digits end at 9999.99, which is 999999 units. 10000.00 would
// need 1000000, so the frame sets the overload flag and keeps the largest number it can carry,
// with the sign of the real weight, rather than dropping the leading digit.
TEST(IndicatorDisplay, AWeightSixDigitsCannotHoldIsSentAsOverload)
{
    struct Case {
        const char* name;
        MicroWeight weight;
        bool overload, negative;
        const char* shown;
    } cases[] = {
        {"the most six digits hold", 9999990000, false, false, "9999.99"},
        {"one more", 10000000000, true, false, "9999.99"},
        {"below zero", -10000000000, true, true, "-9999.99"},
        {"far beyond", 900000000000000, true, false, "9999.99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Indicator indicator(settings(), scenarioOf("hold " + weightText(c.weight) + " kg"));
        const Reading r = at(indicator, 0);
        EXPECT_EQ(r.overload, c.overload);
        EXPECT_EQ(r.negative, c.negative);
        EXPECT_EQ(weightOf(r), c.shown);
    }
}

TEST(IndicatorScenario, EachStepMovesTheWeightAndSetsMotion)
{
    // The steps begin at 0, 2, 6, 7.5, 17.5, 18.5 and 21.5 s, and the last ramp ends at 24.5 s.
    // The times below leave out the silence from 18.5 to 21.5 s, because the helper that reads a
    // frame expects one to be there.
    Indicator indicator(settings(1), scenarioOf("hold 0 kg 2s\n"
                                                "ramp 0 -> 18250 kg 4s\n"
                                                "settle 1.5s\n"
                                                "hold 18250 kg 10s\n"
                                                "overload 1s\n"
                                                "silent 3s\n"
                                                "ramp 18250 -> -100 kg 3s\n"));
    // An edge belongs to the step that begins there: at 1999999 the hold still rests, and at
    // 2000000 the ramp already reports motion though the weight is still 0. A quarter of the ramp
    // is 4562.5 kg, which rounds to 4563. After the last step the weight stays where that step
    // left it.
    struct Case {
        Micros t;
        const char* weight;
        bool motion, overload;
    } cases[] = {
        {0, "0", false, false},
        {1999999, "0", false, false},
        {2000000, "0", true, false},
        {3000000, "4563", true, false},  // a quarter of the way, rounded
        {4000000, "9125", true, false},
        {6000000, "18250", true, false},  // the settle begins where the ramp ended
        {7500000, "18250", false, false},  // still: the hold
        {17000000, "18250", false, false},
        {17500000, "9999", false, true},   // the overload step
        {21500000, "18250", true, false},  // after the silence, the ramp down
        {24500000, "-100", false, false},  // the steps ran out: at rest, below zero
        {99000000, "-100", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const Reading r = at(indicator, c.t);
        EXPECT_EQ(r.motion, c.motion);
        EXPECT_EQ(r.overload, c.overload);
        // During an overload the digits are not the scenario's weight, so the flags and the sign
        // are what is compared.
        if (!c.overload) {
            EXPECT_EQ(weightOf(r), c.weight);
        }
        EXPECT_EQ(r.negative, c.weight[0] == '-');
    }
}

// The settle has no weight of its own: it swings around the one the step before left, here 1000
// kg, and must reach it again at its end. The bounds check both sides, since a settle that hardly
// moves is as wrong as one that swings widely.
TEST(IndicatorScenario, SettleSwingsAndComesToRestOnItsWeight)
{
    Indicator indicator(settings(1), scenarioOf("hold 1000 kg 1s\nsettle 3s\nhold 1000 kg 1s\n"));
    std::int64_t lowest = 1000, highest = 1000;
    // Samples run from the start of the settle at 1 s to just before 4 s, every 50 ms. The sample
    // at 4 s is left out of the loop because the hold begins there and motion is off.
    for (Micros t = kSecond; t < 4 * kSecond; t += 50000) {
        const Reading r = at(indicator, t);
        EXPECT_TRUE(r.motion) << t;
        lowest = std::min(lowest, r.weight->units);
        highest = std::max(highest, r.weight->units);
    }
    // At least three increments either side, and small.
    EXPECT_LE(lowest, 997);
    EXPECT_GE(highest, 1003);
    EXPECT_GE(lowest, 990);
    EXPECT_LE(highest, 1010);
    const Reading still = at(indicator, 4 * kSecond);
    EXPECT_FALSE(still.motion);
    EXPECT_EQ(weightOf(still), "1000");
}

TEST(IndicatorScenario, SilenceSendsNothingAndLoopsRepeatTheRounds)
{
    // Looping is asked for twice: the parser needs it to insist on durations, the indicator to
    // start again after the last step. A round is 2 s long, sending in its first half, so 3500000
    // falls 1.5 s into a round and is silent, while 40000000 is the start of one and sends.
    Indicator indicator(settings(1), scenarioOf("hold 5 kg 1s\nsilent 1s\n", true), true);
    const std::pair<Micros, bool> cases[] = {
        {0, true}, {999999, true}, {1000000, false}, {1999999, false}, {2000000, true}, {3500000, false}, {40000000, true},
    };
    for (const auto& [t, sends] : cases) {
        SCOPED_TRACE(t);
        indicator.advanceTo(t);
        EXPECT_EQ(indicator.frameAt(t).has_value(), sends);
    }
    // The rounds and the steps that begin, as the log tells them.
    Indicator logged(settings(1), scenarioOf("hold 5 kg 1s\nnoise 1\nsilent 1s\n", true), true);
    std::vector<std::string> begun;
    // A single advance over 4 s must report each step that began on the way, in order and with its
    // own start time rather than the time of the call. The noise step takes no time, so the
    // silence begins at the same millisecond. Rounds count from 0, and the step that begins
    // exactly at 4 s is included.
    logged.advanceTo(4 * kSecond, [&](const Indicator::StepStarted& s) {
        begun.push_back(std::to_string(s.at / 1000) + " " + std::to_string(s.round) + " " + s.step->text);
    });
    EXPECT_EQ(begun, (std::vector<std::string>{"0 0 hold 5 kg 1s", "1000 0 noise 1", "1000 0 silent 1s",
                                               "2000 1 hold 5 kg 1s", "3000 1 noise 1", "3000 1 silent 1s",
                                               "4000 2 hold 5 kg 1s"}));
}

TEST(IndicatorScenario, NoiseStaysWithinItsIncrementsAndRepeatsWithItsSeed)
{
    // Builds a new indicator for each call, so that two runs share nothing but the seed. The
    // frames are taken at the same times in each run, which is what makes their weights comparable
    // one by one.
    const auto run = [](std::uint32_t seed) {
        IndicatorSettings s = settings(3, 1);
        s.noiseSeed = seed;
        Indicator indicator(s, scenarioOf("hold 10 kg 1s\nnoise 2\nhold 10 kg\n"));
        std::vector<std::string> shown;
        for (Micros t = 0; t < 5 * kSecond; t += 50000)
            shown.push_back(weightOf(at(indicator, t)));
        return shown;
    };
    const auto first = run(7);
    EXPECT_EQ(first, run(7));
    EXPECT_NE(first, run(8));
    // Frames are 50 ms apart, so the first 20 cover the hold before the noise step, and number 20
    // falls on 1 s, where the noise begins. Comparing sets checks two things at once: no weight
    // lies outside the range, and each of the five possible ones turned up in the 80 frames left.
    std::set<std::string> seen(first.begin() + 20, first.end());
    // +- 2 increments of 2 display units about 10.00
    EXPECT_EQ(seen, (std::set<std::string>{"9.96", "9.98", "10.00", "10.02", "10.04"}));
    EXPECT_TRUE(std::all_of(first.begin(), first.begin() + 20, [](const std::string& w) { return w == "10.00"; }));
}

// The frame shows the scenario's weight less the captured zero, less the tare. Halfway up the ramp
// that is 270 - 20 = 250. When the load falls to 10 kg the gross weight is 10 - 20 = -10 and the
// net is -10 - 500 = -510, which is why the tare is then refused and why clearing it leaves -10.
TEST(IndicatorCommands, TareZeroClearAndPrintShowInTheFramesThatFollow)
{
    IndicatorSettings s = settings(1, 0, Dialect::Standard);
    s.frame.autoZero = true;  // zero not captured since power-up
    Indicator indicator(s, scenarioOf("hold 20 kg 1s\nramp 20 -> 520 kg 1s\nhold 520 kg 1s\nhold 10 kg\n"));
    // The rows share one indicator and depend on their order, as each command changes what the
    // later frames show. A command of 0 sends none and just looks at the next frame; the one at
    // 2300000 proves that the print flag lasted a single frame.
    struct Case {
        Micros t;
        char command;
        bool done;
        const char* effect;
        const char* weight;  // of the next frame
        const char* tare;
        bool net, print, zeroNotCaptured;
    } cases[] = {
        {0, 0, true, "", "20", "0", false, false, true},
        {100000, 'Z', true, "zero at 20 kg", "0", "0", false, false, false},
        {1500000, 'Z', false, "refused: in motion", "250", "0", false, false, false},
        {2100000, 'T', true, "tare 500 kg", "0", "500", true, false, false},
        {2200000, 'P', true, "print flag in the next frame", "0", "500", true, true, false},
        {2300000, 0, true, "", "0", "500", true, false, false},
        {3000000, 0, true, "", "-510", "500", true, false, false},
        {3100000, 'T', false, "refused: the gross weight is below zero", "-510", "500", true, false, false},
        {3200000, 'C', true, "tare cleared", "-10", "0", false, false, false},
        {3300000, 'C', true, "no tare to clear", "-10", "0", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        indicator.advanceTo(c.t);
        if (c.command) {
            // The command comes before the frame of the same time, so that this very frame must
            // show its effect. A refused command leaves the zero and the tare as they were, which
            // the weight and tare columns confirm.
            const CommandEffect e = indicator.command(c.command, c.t);
            EXPECT_EQ(e.done, c.done);
            EXPECT_EQ(e.what, c.effect);
            EXPECT_FALSE(e.sendNow);
        }
        const Reading r = readBack(*indicator.frameAt(c.t), Dialect::Standard);
        EXPECT_EQ(weightOf(r), c.weight);
        EXPECT_EQ(r.tare ? r.tare->text() : "none", c.tare);
        EXPECT_EQ(r.net, c.net);
        EXPECT_EQ(r.printKey, c.print);
        EXPECT_EQ(r.zeroNotCaptured, c.zeroNotCaptured);
        EXPECT_EQ(r.checksumOk, std::nullopt);
    }
}

TEST(IndicatorCommands, OverloadRefusesTareAndZeroAndDemandModeAnswersPrintWithAFrame)
{
    Indicator over(settings(), scenarioOf("overload"));
    // Advancing to 0 makes the overload step begin; the commands are then judged by the state at
    // that moment.
    over.advanceTo(0);
    EXPECT_EQ(over.command('T', 0).what, "refused: overload");
    EXPECT_EQ(over.command('Z', 0).what, "refused: overload");

    IndicatorSettings s = settings();
    s.demand = true;
    // On demand, P asks for a frame at once instead of flagging the next one. The scenario's
    // silence from 1 to 2 s still wins: at 1.5 s the command gets no frame, as from a scale that
    // hangs.
    Indicator demand(s, scenarioOf("hold 1 kg 1s\nsilent 1s\n"));
    demand.advanceTo(0);
    const CommandEffect answer = demand.command('P', 0);
    EXPECT_TRUE(answer.sendNow);
    EXPECT_EQ(answer.what, "one frame now");
    // The frame it sends is no print request: it is the print.
    EXPECT_FALSE(readBack(*demand.frameAt(0), Dialect::Classic).printKey);
    demand.advanceTo(1500000);
    const CommandEffect hung = demand.command('P', 1500000);
    EXPECT_FALSE(hung.sendNow);
    EXPECT_EQ(hung.what, "no answer: silent");
}

// The reading the indicator gives with each frame (simulate's log writes it) is made from its own
// numbers: it must be, record for record, what a reader makes of the bytes of that frame.
TEST(IndicatorReading, EveryFrameSaysWhatAReaderMakesOfIt)
{
    // The same steps run at several display factors, so the weights are written out per case to
    // give the same display units: 2000 kg at x 0.01 and 20 kg at x 0.0001 are both 200000. The
    // third weight, 2000000 units, needs seven digits and forces an overload without the overload
    // step.
    struct Case {
        const char* name;
        Dialect dialect;
        int display;
        bool checksum, blankZeros, parity;
        // Weights of 200 000, 300 000 and 2 000 000 display units.
        const char *top, *more, *over;
    } const cases[] = {
        {"classic x 0.01 with its checksum", Dialect::Classic, 3, true, false, false, "2000", "3000", "20000"},
        {"classic x 10, blanks, parity flags", Dialect::Classic, 0, true, true, true, "2000000", "3000000", "20000000"},
        {"classic x 0.0001 without checksum", Dialect::Classic, 5, false, false, false, "20", "30", "200"},
        {"standard x 0.001 with its checksum", Dialect::Standard, 4, true, false, true, "200", "300", "2000"},
        {"standard x 100, blanks", Dialect::Standard, 7, true, true, false, "20000000", "30000000", "200000000"},
        {"standard x 0.00001", Dialect::Standard, 6, false, false, false, "2", "3", "20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Up, a swing, a tare, net, below zero, beyond six digits: every flag and sign a frame carries.
        const std::string steps = "ramp 0 -> "s + c.top + " 2s\nsettle 0.5s\nT\nhold " + c.more + " 0.2s\nhold -" + c.top
                                  + " 0.5s\nhold " + c.over + " 0.2s\nP\noverload 0.2s\nC\nhold 7 0.2s\n";
        IndicatorSettings s = settings(c.display, 1, c.dialect);
        s.frame.checksum = c.checksum;
        s.frame.blankZeros = c.blankZeros;
        s.frame.swaParity = s.frame.swcParity = c.parity;
        s.frame.expanded = s.frame.autoZero = true;
        s.frame.unit = Unit::Lb;
        // The scenario's unit has to match the frame: a standard frame carries the lb set above,
        // while a classic indicator counts in kilograms whatever that setting says.
        Indicator indicator(s, scenarioOf(steps, false, c.dialect == Dialect::Standard ? "lb" : "kg"));
        std::set<std::string> kinds;  // of the frames seen, so that the steps above did reach them
        // The steps last 3.8 s in all, so the loop also covers some frames after the last one has
        // ended. Frames 2 ms apart pass through many different weights, and with them many
        // different checksum bytes.
        for (Micros t = 0; t <= 4 * kSecond; t += 2000) {
            indicator.advanceTo(t);
            const auto frame = indicator.frameAt(t);
            ASSERT_TRUE(frame);
            // The reading belongs to the frame just built, so it is fetched after frameAt and used
            // before the next call.
            const Reading& r = indicator.frameReading();
            Reading back = readBack(*frame, c.dialect);
            if (c.dialect == Dialect::Classic)
                back.unit = Unit::Kg;  // as listen --unit gives it: a classic indicator's weights are kilograms
            // Comparing the two as written records covers the fields the log shows in one step,
            // and a mismatch prints both in full. ASSERT ends the test at the first one, instead
            // of repeating it for hundreds of frames.
            std::string told, read;
            appendReadingJson(told, r);
            appendReadingJson(read, back);
            ASSERT_EQ(told, read) << "at " << t;
            // What the record does not show, the filters read.
            ASSERT_EQ(r.paridadePar, back.paridadePar);
            ASSERT_EQ(r.displayCode, back.displayCode);
            // A frame counts under the first name that fits, overload before sign, sign before
            // motion, motion before net. A net weight in motion is therefore filed as "motion",
            // and "net" needs a frame that is still and not below zero.
            kinds.insert(r.overload ? "overload" : r.negative ? "negative" : r.motion ? "motion" : r.net ? "net" : "gross");
            if (r.checksumOk == std::nullopt && c.checksum)
                kinds.insert("a checksum the classic reader strips");
        }
        // In a set each name counts 0 or 1, so a sum of 4 means that all four kinds were met.
        EXPECT_EQ(kinds.count("overload") + kinds.count("negative") + kinds.count("motion") + kinds.count("net"), 4u);
        // The checksum byte depends on the frame's contents, and for some frames it is one of the
        // codes the classic reader strips, leaving no verdict. Requiring such a frame proves that
        // the indicator's own reading leaves the verdict out in the same cases.
        if (c.dialect == Dialect::Classic && c.checksum) {
            EXPECT_TRUE(kinds.count("a checksum the classic reader strips"));
        }
    }
}

// A live step that takes time replaces the scenario at once, even in the middle of one of its
// steps, and the scenario does not come back. One that takes no time changes the state and leaves
// the scenario to go on, so its next step may change it again.
TEST(IndicatorLive, ATimedStepTakesOverAndAnInstantOneLeavesTheScenarioRunning)
{
    Indicator indicator(settings(1), scenarioOf("hold 5 kg 1s\nhold 6 kg 1s\nhold 7 kg 1s\n"));
    const auto step = [](const char* text) { return std::get<Step>(parseStep(text, "kg")); };
    EXPECT_EQ(weightOf(at(indicator, 500000)), "5");
    indicator.live(step("motion on"), 600000);
    EXPECT_TRUE(at(indicator, 700000).motion);
    const Reading next = at(indicator, 1000000);  // the scenario went on: its hold is stable
    EXPECT_EQ(weightOf(next), "6");
    EXPECT_FALSE(next.motion);
    indicator.live(step("hold 12.34 kg"), 1200000);
    EXPECT_EQ(weightOf(at(indicator, 1300000)), "12");
    EXPECT_EQ(weightOf(at(indicator, 5000000)), "12");  // the scenario's last hold never comes
    indicator.live(step("silent"), 5000000);
    indicator.advanceTo(9000000);
    EXPECT_FALSE(indicator.frameAt(9000000).has_value());
    // The silence before it has no end, so a new live step does not wait for it. Half of the ramp
    // is 12 + 10 / 2 = 17, and once it ends with nothing after it the weight rests on 22.
    indicator.live(step("ramp 12 -> 22 kg 1s"), 9000000);
    const Reading moving = at(indicator, 9500000);
    EXPECT_EQ(weightOf(moving), "17");
    EXPECT_TRUE(moving.motion);
    const Reading rest = at(indicator, 10000000);
    EXPECT_EQ(weightOf(rest), "22");
    EXPECT_FALSE(rest.motion);
}

// Live steps written together run one after another as a file's would; "now" cuts in; run
// starts a scenario in place of them all.
TEST(IndicatorLive, LiveStepsTakeTheirTurnUnlessTheyCutInAndRunReplacesThemAll)
{
    // Built without a scenario: what it does comes from the live lines until run gives it one.
    Indicator indicator(settings(1));
    std::vector<std::string> begun;
    // Logs each start as tenths of a second, the step's text and, for a command, its effect. The
    // same sink goes to live, advanceTo and run, because a step can begin during any of them.
    const auto sink = [&begun](const Indicator::StepStarted& s) {
        begun.push_back(std::to_string(s.at / 100000) + " " + s.step->text
                        + (s.effect ? " (" + s.effect->what + ")" : std::string()));
    };
    const auto live = [&](const char* text, Micros t) {
        const LiveLine line = std::get<LiveLine>(parseLiveLine(text, "kg"));
        indicator.live(line.step, t, sink, line.now);
    };
    const auto weighs = [&](Micros t) {
        indicator.advanceTo(t, sink);
        const Reading r = readBack(*indicator.frameAt(t), Dialect::Classic);
        return weightOf(r) + (r.net ? " net" : "") + (r.motion ? " moving" : "");
    };

    // Written at once: the tare waits for the weight to settle, and takes what it settled on.
    live("ramp 0 -> 10 kg 1s", 0);
    live("settle 1s", 0);
    live("T", 0);
    EXPECT_EQ(weighs(5 * kSecond / 10), "5 moving");
    // Halfway through the settle the swing decides the exact weight, so the test looks for the
    // motion alone.
    EXPECT_NE(weighs(15 * kSecond / 10).find("moving"), std::string::npos);
    // The ramp ends at 1 s and the settle at 2 s, where the tare ran on a still weight of 10 kg.
    // Had it run when it was written, at 0, there would have been nothing to take.
    EXPECT_EQ(weighs(25 * kSecond / 10), "0 net");
    live("C", 3 * kSecond);  // nothing that takes time runs: at once
    EXPECT_EQ(weighs(3 * kSecond), "10");

    // A step written now cuts in, and the ones waiting never come.
    live("hold 20 kg 1s", 3 * kSecond);
    // Waits for the hold of 20 kg to end at 4 s, so at 3.5 s the weight is still 20. The cut at
    // 3.5 s then drops it, and it never shows in the log below.
    live("hold 30 kg 1s", 31 * kSecond / 10);
    EXPECT_EQ(weighs(35 * kSecond / 10), "20");
    live("now hold 15 kg 2s", 35 * kSecond / 10);
    EXPECT_EQ(weighs(45 * kSecond / 10), "15");
    // A command written now acts at once, and the step that runs goes on.
    live("now T", 4 * kSecond + 6 * kSecond / 10);
    EXPECT_EQ(weighs(5 * kSecond), "0 net");
    live("hold 50 kg 1s", 5 * kSecond);  // waits for the hold of 15 to end at 5.5 s

    // run: its steps from now, with nothing left of the live ones.
    indicator.run(scenarioOf("C\nhold 1 kg 1s\nhold 2 kg 1s\n"), false, 52 * kSecond / 10, sink);
    EXPECT_EQ(weighs(6 * kSecond), "1");
    EXPECT_EQ(weighs(7 * kSecond), "2");
    EXPECT_EQ(weighs(9 * kSecond), "2");
    EXPECT_EQ(begun, (std::vector<std::string>{"0 ramp 0 -> 10 kg 1s", "10 settle 1s", "20 T (tare 10 kg)",
                                               "30 C (tare cleared)", "30 hold 20 kg 1s", "35 hold 15 kg 2s",
                                               "46 T (tare 15 kg)", "52 C (tare cleared)", "52 hold 1 kg 1s",
                                               "62 hold 2 kg 1s"}));
}

// An unplug gives no frames, like a silence, but also tells when it began and when it will end, so
// that whoever drives the port can act on it. Once it is over the end time is empty again.
TEST(IndicatorLive, AnUnplugSendsNothingUntilItEndsOrAStepCutsIt)
{
    Indicator indicator(settings(1), scenarioOf("hold 4 kg 1s\nunplug 2s\nhold 5 kg\n"));
    const auto step = [](const char* text) { return std::get<Step>(parseStep(text, "kg")); };
    EXPECT_EQ(weightOf(at(indicator, 5 * kSecond / 10)), "4");
    EXPECT_FALSE(indicator.unplugged());
    indicator.advanceTo(15 * kSecond / 10);
    EXPECT_TRUE(indicator.unplugged());
    EXPECT_EQ(indicator.unplugBegan(), kSecond);
    EXPECT_EQ(indicator.unplugEnds(), 3 * kSecond);
    EXPECT_FALSE(indicator.frameAt(15 * kSecond / 10).has_value());
    EXPECT_EQ(weightOf(at(indicator, 3 * kSecond)), "5");
    EXPECT_FALSE(indicator.unplugEnds().has_value());

    indicator.live(step("unplug 10s"), 4 * kSecond);
    indicator.advanceTo(5 * kSecond);
    EXPECT_TRUE(indicator.unplugged());
    // The last argument is the "now" of a live line. Without it the hold would wait behind the
    // live unplug, which runs from 4 to 14 s; with it the cable is back at once and the frame of
    // the same instant is sent.
    indicator.live(step("hold 6 kg"), 5 * kSecond, {}, true);
    EXPECT_FALSE(indicator.unplugged());
    EXPECT_EQ(weightOf(at(indicator, 5 * kSecond)), "6");
}

TEST(CommandReaderTest, OneLetterLinesAreCommandsWhateverTheDeliveries)
{
    // CR LF, a lone LF and a lone CR each end a line, and an empty line is no input. Longer words
    // and unknown letters are reported as text, cut to 32 characters, so a stream without line
    // ends cannot make the reader keep ever more.
    const std::string stream = "T\r\nZ\r\nhello\r\nC\nP\rX\r\n\r\n" + std::string(100, 'a') + "\r\n";
    const std::vector<std::string> expected = {"T", "Z", "?hello", "C", "P", "?X", "?" + std::string(32, 'a')};
    // A size of 1 puts the CR and LF of each pair into different deliveries, which must not count
    // as two line ends; 200 is more than the whole stream and delivers it in one piece.
    for (std::size_t size : {1u, 2u, 3u, 7u, 200u}) {
        SCOPED_TRACE(size);
        CommandReader reader;
        std::vector<std::string> got;
        for (std::size_t i = 0; i < stream.size(); i += size) {
            reader.receive(std::string_view(stream).substr(i, size), [&](const CommandReader::Input& in) {
                got.push_back(in.known ? std::string(1, in.command) : "?" + in.text);
            });
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(reader.unknown(), 3u);
    }
}

TEST(FrameScheduleTest, FramesAreReckonedFromTheStartAndOnlyLongHoldUpsSkipSlots)
{
    // One slot every 50 ms, with at most 200 ms of delay made up for. At 320 ms slot 3, meant for
    // 150 ms, is 170 ms late and still goes. At 700 ms slot 5, meant for 250 ms, is 450 ms late,
    // so the schedule jumps to slot 700 / 50 = 14 and reports slots 5 to 13 as nine skipped.
    FrameSchedule schedule(50ms, 200ms);
    struct Case {
        std::chrono::nanoseconds wake;
        bool due;
        std::int64_t index, skipped;
        std::chrono::nanoseconds next;
    } cases[] = {
        {0ms, true, 0, 0, 50ms},
        {49ms, false, 0, 0, 50ms},
        {51ms, true, 1, 0, 100ms},    // a late wake-up does not move the next frame
        {100ms, true, 2, 0, 150ms},
        {320ms, true, 3, 0, 200ms},   // late, but within bounds: every frame still goes
        {320ms, true, 4, 0, 250ms},
        {700ms, true, 14, 9, 750ms},  // held up: the slots that passed are skipped, no burst
        {750ms + 1ns, true, 15, 0, 800ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wake.count());
        // Each row starts from the slot the row before left, so a wrong answer here would spoil
        // the rest and the test stops. A slot is taken only when due, as taking it moves the
        // schedule on.
        ASSERT_EQ(schedule.due(c.wake), c.due);
        if (!c.due)
            continue;
        const auto slot = schedule.take(c.wake);
        EXPECT_EQ(slot.index, c.index);
        // The slot's time is its index times the period, not the moment of waking, so that late
        // wake-ups do not add up over a long run.
        EXPECT_EQ(slot.time, std::chrono::nanoseconds(50ms) * c.index);
        EXPECT_EQ(slot.skipped, c.skipped);
        EXPECT_EQ(schedule.nextTime(), c.next);
    }
    // 18 bytes of 12 bits at 4800 baud: 45 ms a frame.
    EXPECT_NEAR(maxFrameRate(18, 12, 4800), 22.22, 0.01);
}
