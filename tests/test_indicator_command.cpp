// Commands to an indicator without any port: their bytes and names, what the frames after one
// tell of it, and how the record stream says it.
#include "indicator_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace p03;

namespace {

// In microseconds, and far enough above zero that the times tests subtract from it, up to
// 5'000'000, do not wrap below zero in the unsigned type.
constexpr std::uint64_t kWritten = 10'000'000;
constexpr std::uint64_t kFrame = 100'000;  // 10 frames a second

// A frame as a reader reads it: the weight and tare in kilograms with the display's decimals
// (0.01 kg steps), the flags named.
struct Shown {
    std::int64_t weight = 0;  // hundredths of a kilogram, the sign applied
    std::int64_t tare = 0;
    // The rows below fill these by position: {0, 200, true} is a net frame, {35, 0, false, true}
    // one in motion, and a sixth value sets print. They are all bool, so the compiler would not
    // notice if two of them changed places.
    bool net = false, motion = false, overload = false, print = false;
};

Reading readingOf(const Shown& s)
{
    Reading r;
    r.dialect = Dialect::Standard;
    r.weight = Decimal{s.weight, 2};
    r.tare = Decimal{s.tare, 2};
    r.unit = Unit::Kg;
    r.display = "0,01";
    r.displayCode = 4;
    r.net = s.net;
    // The sign travels twice, in the weight and in this flag, and deriving one from the other
    // keeps them in step: -50 gives -0.50 kg with the flag set, and 0 leaves it unset.
    r.negative = s.weight < 0;
    r.motion = s.motion;
    r.overload = s.overload;
    r.printKey = s.print;
    return r;
}

// Frames one after another from the write on, until the judge decides.
std::optional<CommandResult> judge(CommandJudge& j, const std::vector<Shown>& frames)
{
    std::uint64_t at = kWritten;
    for (const Shown& s : frames) {
        // Stepping before the call puts the first frame one interval after the write, so frame n
        // ends at n times 100'000 after it. The checks of afterMicros rely on that.
        at += kFrame;
        // The first verdict ends the run, so frames left over in a row are not fed. A list that
        // runs out undecided gives nullopt, which the callers check before they read the result.
        if (auto r = j.frame(readingOf(s), at))
            return r;
    }
    return std::nullopt;
}

}  // namespace

TEST(IndicatorCommand, LettersAndLines)
{
    EXPECT_EQ(commandLine(IndicatorCommand::Tare), "T\r\n");
    EXPECT_EQ(commandLine(IndicatorCommand::Zero), "Z\r\n");
    EXPECT_EQ(commandLine(IndicatorCommand::Clear), "C\r\n");
    EXPECT_EQ(commandLine(IndicatorCommand::Print), "P\r\n");
}

TEST(IndicatorCommand, NamesInEnglishAndPortuguese)
{
    struct Case {
        const char* text;
        std::optional<IndicatorCommand> command;
    };
    // Case, surrounding whitespace, doubled spaces and a hyphen between words make no difference,
    // but the whole text has to be a name: "tares", "t z" and "print now" give no command although
    // each begins like one.
    const Case cases[] = {
        {"tare", IndicatorCommand::Tare},         {"TARA", IndicatorCommand::Tare},
        {" t\r\n", IndicatorCommand::Tare},       {"tarar", IndicatorCommand::Tare},
        {"zero", IndicatorCommand::Zero},         {"Zerar", IndicatorCommand::Zero},
        {"clear", IndicatorCommand::Clear},       {"clear tare", IndicatorCommand::Clear},
        {"clear-tare", IndicatorCommand::Clear},  {"limpar  tara", IndicatorCommand::Clear},
        {"limpar", IndicatorCommand::Clear},      {"C", IndicatorCommand::Clear},
        {"print", IndicatorCommand::Print},       {"imprimir", IndicatorCommand::Print},
        {"", std::nullopt},                       {"x", std::nullopt},
        {"tares", std::nullopt},                  {"t z", std::nullopt},
        {"print now", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseCommandName(c.text), c.command) << '"' << c.text << '"';
    // Kept out of the table because a const char* would end at the NUL and be read as plain
    // "zero". The explicit length of 5 keeps the NUL in the text, and the name must then be
    // rejected.
    EXPECT_EQ(parseCommandName(std::string_view("zero\0", 5)), std::nullopt);
}

// Each row: the command, the last frame before it, the frames after it, and the verdict after how
// many of them.
TEST(IndicatorCommand, JudgedFromTheFramesThatFollow)
{
    struct Case {
        const char* name;
        IndicatorCommand command;
        // Part of the evidence, not only a starting point: the same net zero after a tare counts
        // as taken whether the net weight was zero before or not.
        Shown before;
        std::vector<Shown> after;
        CommandVerdict verdict;
        // Also gives the expected time, since the frames come at a fixed interval: 4 frames are
        // 400'000 microseconds, the "0.4 s" in the texts.
        int frames;
        const char* text;
    };
    const Shown still2kg{200};
    // A row that is taken ends on the frame that shows it; the others need four frames before the
    // judge gives up. One overload frame among the four is enough to name overload as the reason,
    // even if the last two are normal again. Zero is judged on the gross weight: -200 net with a
    // tare of 200 is 0. A last digit off by one still counts, as -1 does, but a 0 seen in motion
    // does not, because the load may just be passing through it.
    const Case cases[] = {
        {"tare taken", IndicatorCommand::Tare, still2kg, {{200}, {0, 200, true}}, CommandVerdict::Taken, 2,
         "tare taken: 2.00 kg"},
        {"tare of an empty platform", IndicatorCommand::Tare, {0}, {{0, 0, true}}, CommandVerdict::Taken, 1,
         "tare taken: 0.00 kg"},
        {"tared again where it was tared", IndicatorCommand::Tare, {0, 200, true}, {{0, 200, true}},
         CommandVerdict::Taken, 1, "tare taken: 2.00 kg"},
        {"tare ignored", IndicatorCommand::Tare, {50, 200, true}, {{50, 200, true}, {50, 200, true}, {50, 200, true},
         {50, 200, true}}, CommandVerdict::NoChange, 4, "tare: no answer (4 frames in 0.4 s showed no change)"},
        {"tare below zero", IndicatorCommand::Tare, {-50}, {{-50}, {-50}, {-50}, {-50}}, CommandVerdict::BelowZero, 4,
         "tare refused: the gross weight was below zero"},
        {"tare in overload", IndicatorCommand::Tare, still2kg, {{200}, {999999, 0, false, false, true}, {200}, {200}},
         CommandVerdict::Overload, 4, "tare refused: the scale was out of range"},
        {"zero taken", IndicatorCommand::Zero, {3}, {{3}, {0}}, CommandVerdict::Taken, 2, "zero taken"},
        {"zero taken, the last digit wandering", IndicatorCommand::Zero, {3}, {{-1}}, CommandVerdict::Taken, 1,
         "zero taken"},
        {"zero under a tare", IndicatorCommand::Zero, {50, 200, true}, {{-200, 200, true}}, CommandVerdict::Taken, 1,
         "zero taken"},
        {"zero refused in motion", IndicatorCommand::Zero, {35, 0, false, true},
         {{36, 0, false, true}, {34, 0, false, true}, {35}, {35}}, CommandVerdict::InMotion, 4,
         "zero refused: the scale was in motion"},
        {"zero passing through zero in motion", IndicatorCommand::Zero, {5, 0, false, true},
         {{0, 0, false, true}, {-5, 0, false, true}, {5, 0, false, true}, {2, 0, false, true}},
         CommandVerdict::InMotion, 4, "zero refused: the scale was in motion"},
        {"clear taken", IndicatorCommand::Clear, {0, 200, true}, {{0, 200, true}, {200}}, CommandVerdict::Taken, 2,
         "tare cleared"},
        {"print flag", IndicatorCommand::Print, still2kg, {{200}, {200, 0, false, false, false, true}},
         CommandVerdict::Taken, 2, "print answered"},
        {"print without its flag", IndicatorCommand::Print, still2kg, {{200}, {200}, {200}, {200}},
         CommandVerdict::NoChange, 4, "print: no answer (4 frames in 0.4 s showed no change)"},
    };
    for (const Case& c : cases) {
        // The earlier frame ended half an interval before the write, so the indicator counts as
        // one that is sending steadily. This matters for print, where an unflagged frame after a
        // long silence would be an answer.
        CommandJudge j(c.command, kWritten, readingOf(c.before), kWritten - kFrame / 2);
        const auto result = judge(j, c.after);
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->verdict, c.verdict) << c.name;
        EXPECT_EQ(result->frames, c.frames) << c.name;
        EXPECT_EQ(result->afterMicros, std::uint64_t(c.frames) * kFrame) << c.name;
        EXPECT_EQ(resultText(*result), c.text) << c.name;
    }
}

// A frame that ended before the write was on its way already: it shows nothing of the command,
// whatever it holds.
TEST(IndicatorCommand, AFrameFromBeforeTheWriteTellsNothing)
{
    CommandJudge j(IndicatorCommand::Clear, kWritten, readingOf({0, 200, true}), kWritten - 2 * kFrame);
    // Gross 2.00 kg after a net frame is just what a cleared tare looks like; only its time, one
    // interval before the write, keeps it from counting.
    EXPECT_FALSE(j.frame(readingOf({200}), kWritten - kFrame));
    const auto r = j.frame(readingOf({200}), kWritten + kFrame);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verdict, CommandVerdict::Taken);
    // The early frame is not counted either, or this would be 2.
    EXPECT_EQ(r->frames, 1);
}

// A clear at once followed by a tare: the frames never show a gross weight, which says nothing
// against the clear; a command that a frame did show stays taken.
TEST(IndicatorCommand, ACommandOvertakenByAnotherIsNotJudgedUnanswered)
{
    CommandJudge clear(IndicatorCommand::Clear, kWritten, readingOf({0, 200, true}), kWritten - kFrame);
    // Called before any frame is fed. Without it, four unchanged frames like these would end as no
    // change.
    clear.overtake(IndicatorCommand::Tare);
    const auto r = judge(clear, {{0, 200, true}, {0, 200, true}, {0, 200, true}, {0, 200, true}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verdict, CommandVerdict::Overtaken);
    EXPECT_EQ(resultText(*r), "clear: overtaken by tare before the frames showed it");
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(verdictReason(r->verdict), "overtaken");

    CommandJudge tare(IndicatorCommand::Tare, kWritten, readingOf({200}), kWritten - kFrame);
    tare.overtake(IndicatorCommand::Print);
    // The first frame already shows net zero with a tare of 2.00 kg, and that evidence outweighs
    // the overtaking.
    const auto taken = judge(tare, {{0, 200, true}});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->verdict, CommandVerdict::Taken);
}

TEST(IndicatorCommand, NoFrameWithinTheTime)
{
    CommandJudge j(IndicatorCommand::Zero, kWritten, readingOf({3}), kWritten - kFrame);
    // One microsecond before the deadline is still too early for a verdict.
    EXPECT_FALSE(j.timeIs(j.deadline() - 1));
    const auto r = j.timeIs(j.deadline() + 300'000);  // a late timer says no later time
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verdict, CommandVerdict::NoFrame);
    EXPECT_EQ(r->afterMicros, 2'000'000u);
    EXPECT_EQ(resultText(*r), "zero: no answer (no frame within 2.0 s)");
    EXPECT_STREQ(verdictStatus(r->verdict), "no_answer");
}

// Frames slower than the judge counts them: the time runs out first, and what came is judged.
TEST(IndicatorCommand, FramesTooFewWhenTheTimeRunsOut)
{
    CommandJudge j(IndicatorCommand::Zero, kWritten, readingOf({35, 0, false, true}), kWritten - kFrame);
    EXPECT_FALSE(j.frame(readingOf({35, 0, false, true}), kWritten + 900'000));
    EXPECT_FALSE(j.timeIs(kWritten + 1'500'000));
    // A frame past the time limit closes the judgement without any timer call, but is not evidence
    // itself: the count stays at 1, and the verdict rests on the motion seen earlier.
    const auto r = j.frame(readingOf({35}), kWritten + 2'100'000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verdict, CommandVerdict::InMotion);
    EXPECT_EQ(r->frames, 1);
}

// An indicator read on demand sends a frame only when asked: the frame that comes is the answer
// to a print, with or without its print flag.
TEST(IndicatorCommand, PrintOnDemandIsAnsweredByAFrame)
{
    // No earlier frame is given, as when nothing has been read since the port was opened.
    CommandJudge never(IndicatorCommand::Print, kWritten);
    const auto first = never.frame(readingOf({200}), kWritten + 40'000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->verdict, CommandVerdict::Taken);

    // The last frame is five seconds old here. The same unflagged 2.00 kg is no answer in the
    // table above, where the frame before the write was only 0.05 s old.
    CommandJudge quiet(IndicatorCommand::Print, kWritten, readingOf({200}), kWritten - 5'000'000);
    const auto r = quiet.frame(readingOf({200}), kWritten + 40'000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verdict, CommandVerdict::Taken);
}

TEST(IndicatorCommand, EventsAsTheRecordStreamSaysThem)
{
    CommandJudge j(IndicatorCommand::Zero, kWritten, readingOf({35, 0, false, true}), kWritten - kFrame);
    // The record quotes the last of these frames, so 35 becomes "value":0.35; the 36 and 34 before
    // it do not appear.
    const auto result = judge(j, {{36, 0, false, true}, {34, 0, false, true}, {35, 0, false, true}, {35, 0, false, true}});
    ASSERT_TRUE(result);

    CommandEvent judged;
    judged.id = 3;
    judged.command = IndicatorCommand::Zero;
    // Not repeated in the records of a known command, which say "zero"; only the event without a
    // command shows what was asked.
    judged.asked = "zerar";
    judged.origin = "mqtt";
    judged.stage = CommandEvent::Stage::Judged;
    judged.result = result;

    CommandEvent sent = judged;
    sent.stage = CommandEvent::Stage::Sent;
    // The copy carries the verdict along, and a command that has only been sent has none yet. The
    // event for the unsent command is copied from this one and so has none either.
    sent.result.reset();

    CommandEvent notSent = sent;
    notSent.stage = CommandEvent::Stage::NotSent;
    notSent.reason = "not_open";
    notSent.detail = "the port is not open";

    CommandEvent unknown;
    unknown.id = 4;
    // The command stays unset, so JSON says null and adds this text. The quote is escaped in JSON
    // but not in the plain text, while the line feed is shown as <LF> in both, which keeps each
    // record on one line.
    unknown.asked = "tare\"\n";
    unknown.origin = "mqtt";
    unknown.stage = CommandEvent::Stage::Refused;
    unknown.reason = "unknown_command";
    unknown.detail = "no such command";

    struct Case {
        // Refers to the events above instead of copying them, so they must outlive the table.
        const CommandEvent& event;
        const char* json;
        const char* text;
    };
    const Case cases[] = {
        {sent, R"({"event":"command","id":3,"command":"zero","status":"sent","origin":"mqtt","port":"A","time":"T"})",
         "command 3 zero (mqtt): sent"},
        {judged,
         R"({"event":"command","id":3,"command":"zero","status":"refused","reason":"in_motion",)"
         R"("detail":"zero refused: the scale was in motion","frames":4,"after_ms":400,"value":0.35,"tare_value":0,)"
         R"("net":false,"motion":true,"unit":"kg","origin":"mqtt","port":"A","time":"T"})",
         "command 3 zero (mqtt): zero refused: the scale was in motion"},
        {notSent,
         R"({"event":"command","id":3,"command":"zero","status":"not_sent","reason":"not_open",)"
         R"("detail":"the port is not open","origin":"mqtt","port":"A","time":"T"})",
         "command 3 zero (mqtt): not sent: the port is not open"},
        {unknown,
         R"({"event":"command","id":4,"command":null,"asked":"tare\"<LF>","status":"refused",)"
         R"("reason":"unknown_command","detail":"no such command","origin":"mqtt","port":"A","time":"T"})",
         "command 4 'tare\"<LF>' (mqtt): refused: no such command"},
    };
    for (const Case& c : cases) {
        std::string json;
        // Port and time are passed in by the caller, so the expected records can be fixed texts
        // that depend on no clock. The string is new in each round because the function appends to
        // what it is given.
        appendCommandJson(json, c.event, "A", "T");
        EXPECT_EQ(json, c.json);
        EXPECT_EQ(commandEventText(c.event), c.text);
    }
}
