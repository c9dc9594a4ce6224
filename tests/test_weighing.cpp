// One weighing of a stable weight: when it is taken, what ends it, that it is taken once, and its
// record.
#include "reading_record.h"
#include "weighing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace p03;

namespace {

// What is special about a frame. Everything but Still is expected to end a stable weight or keep
// one from starting.
enum Shown { Still, Moving, Over, Unreadable, BadChecksum, NoFrameBytes };

// The defaults keep the tables short: {0, 1234} is a still gross frame of 12.34 kg at 0 ms, with
// no tare.
struct Frame {
    int ms;
    std::int64_t weight;  // hundredths
    Shown shown = Still;
    std::int64_t tare = 0;
    bool net = false;
};

// Builds the reading a frame would give, changing only what its Shown value names, so that a
// failing row points at one cause. A weight of 1234 with 2 decimals is 12.34.
Reading readingOf(const Frame& f)
{
    Reading r;
    r.weight = Decimal{f.weight, 2};
    r.tare = Decimal{f.tare, 2};
    r.net = f.net;
    r.unit = Unit::Kg;
    r.motion = f.shown == Moving;
    r.overload = f.shown == Over;
    r.checksumOk = f.shown != BadChecksum;
    // No weight, only the error text. The frame's bytes are still filled in below, so this differs
    // from NoFrameBytes.
    if (f.shown == Unreadable) {
        r.weight.reset();
        r.error = "'00a,00' is not a valid integer value";
    }
    // For NoFrameBytes the weight and the checksum verdict stay good and only the bytes are left
    // out. Otherwise the bytes are a label with the time, by which a test can tell which frames
    // were kept.
    if (f.shown != NoFrameBytes)
        r.frame = "frame@" + std::to_string(f.ms);
    return r;
}

// Feeds the frames in order and, after each, asks for a weighing stable for `seconds`: the
// number each ask got (0: none yet), and how often a number was drawn.
struct Asked {
    std::vector<std::uint64_t> numbers;
    int drawn = 0;
};

// One weigher sees all the frames of a row, since what it remembers from one to the next is what
// is tested.
Asked run(const std::vector<Frame>& frames, double seconds)
{
    Weigher weigher;
    // Starts well above 0, which stands for "no weighing" in the list of numbers.
    std::uint64_t next = 100;
    Asked out;
    for (const Frame& f : frames) {
        // The weigher counts in microseconds: a frame at 1000 ms is offered at 1,000,000.
        weigher.offer(readingOf(f), static_cast<std::uint64_t>(f.ms) * 1000);
        // The weigher calls this only when it takes a new weighing. Asked again while the same
        // weight stays, it returns the one already taken and draws no number.
        const auto w = weigher.take(seconds, [&] {
            ++out.drawn;
            return next++;
        });
        out.numbers.push_back(w ? w->number : 0);
    }
    return out;
}

TEST(Weighing, TakenOncePerStableWeight)
{
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::vector<std::uint64_t> numbers;
    };
    // Every row asks for 1.0 s, and exactly 1.0 s is enough. In the row with one frame in motion
    // at 900 ms, the wait begins again at 1000: the ask at 1900 has 0.9 s and gets 0, the one at
    // 2000 has 1.0 s and gets 100.
    const Case cases[] = {
        {"taken once it has stayed, then the same one",
         {{0, 1234}, {500, 1234}, {1000, 1234}, {1500, 1234}},
         {0, 0, 100, 100}},
        {"another weight is another weighing",
         {{0, 1234}, {1000, 1234}, {1100, 500}, {2100, 500}},
         {0, 100, 0, 101}},
        {"the same weight again after motion is a new weighing",
         {{0, 1234}, {1000, 1234}, {1100, 1234, Moving}, {1200, 1234}, {2200, 1234}},
         {0, 100, 0, 0, 101}},
        {"one frame in motion restarts the wait",
         {{0, 1234}, {900, 1234, Moving}, {1000, 1234}, {1900, 1234}, {2000, 1234}},
         {0, 0, 0, 0, 100}},
        {"an overload is never weighed",
         {{0, 99999, Over}, {1000, 99999, Over}, {2000, 99999, Over}},
         {0, 0, 0}},
        {"an unreadable frame ends the stable weight",
         {{0, 1234}, {900, 0, Unreadable}, {1000, 1234}, {1900, 1234}, {2000, 1234}},
         {0, 0, 0, 0, 100}},
        {"a wrong checksum ends the stable weight",
         {{0, 1234}, {900, 1234, BadChecksum}, {1000, 1234}, {2000, 1234}},
         {0, 0, 0, 100}},
        {"a reading whose frame's bytes are not known proves nothing and ends the stable weight",
         {{0, 1234}, {900, 1234, NoFrameBytes}, {1000, 1234}, {2000, 1234}},
         {0, 0, 0, 100}},
        {"a tare taken while the display stays is a new weighing",
         {{0, 1234}, {1000, 1234}, {1100, 1234, Still, 200}, {2100, 1234, Still, 200}},
         {0, 100, 0, 101}},
        {"net and gross of one figure are two weights",
         {{0, 1234}, {1000, 1234}, {1100, 1234, Still, 0, true}, {2100, 1234, Still, 0, true}},
         {0, 100, 0, 101}},
    };
    for (const Case& c : cases) {
        const Asked r = run(c.frames, 1.0);
        EXPECT_EQ(r.numbers, c.numbers) << c.name;
        int distinct = 0;
        // Counts each weighing where it first appears: {0, 0, 100, 100} holds one, {0, 100, 0, 0,
        // 101} two. More draws than that would leave gaps in the numbering.
        for (std::size_t i = 0; i < r.numbers.size(); ++i)
            distinct += r.numbers[i] != 0 && (i == 0 || r.numbers[i] != r.numbers[i - 1]);
        EXPECT_EQ(r.drawn, distinct) << c.name << ": a number drawn and not used";
    }
}

TEST(Weighing, NoWaitAndTheTimeItHeld)
{
    // Stable for 0 s: the first still frame is a weighing at once.
    EXPECT_EQ(run({{0, 1234}}, 0).numbers, (std::vector<std::uint64_t>{100}));
    Weigher weigher;
    EXPECT_FALSE(weigher.stableFor());
    weigher.offer(readingOf({0, 1234}), 5'000'000);
    weigher.offer(readingOf({0, 1234}), 6'250'000);
    // Time comes from the second argument of offer, not from the frame's ms, which is 0 in both:
    // 6,250,000 - 5,000,000 microseconds is 1.25 s.
    EXPECT_DOUBLE_EQ(*weigher.stableFor(), 1.25);
    // The scale went silent or away: what it showed before is no weight now.
    weigher.interrupt();
    EXPECT_FALSE(weigher.stableFor());
    weigher.offer(readingOf({0, 1234}), 7'000'000);
    // The wait starts afresh at 7.0 s, so the weight has held for 0 s. Counted from 5.0 s it would
    // have held for 2 s and been taken.
    EXPECT_FALSE(weigher.take(0.5, [] { return 1; }));
}

// The display shows either gross or net, and the third figure is worked out: net = gross - tare
// for a gross frame, gross = net + tare for a net one. A net of -1.50 with a tare of 2.00 gives a
// gross of 0.50.
TEST(Weighing, GrossTareNetAndTheFrames)
{
    struct Case {
        const char* name;
        Frame frame;
        const char* gross;
        const char* tare;
        const char* net;
    };
    const Case cases[] = {
        {"gross frame, no tare", {0, 1234}, "12.34", "0.00", "12.34"},
        {"gross frame with a tare", {0, 1234, Still, 200}, "12.34", "2.00", "10.34"},
        {"net frame with a tare", {0, 1034, Still, 200, true}, "12.34", "2.00", "10.34"},
        {"net below zero", {0, -150, Still, 200, true}, "0.50", "2.00", "-1.50"},
    };
    for (const Case& c : cases) {
        Weigher weigher;
        weigher.offer(readingOf(c.frame), 0);
        const auto w = weigher.take(0, [] { return 7; });
        ASSERT_TRUE(w) << c.name;
        EXPECT_EQ(w->gross.text(), c.gross) << c.name;
        EXPECT_EQ(w->tare.text(), c.tare) << c.name;
        EXPECT_EQ(w->net.text(), c.net) << c.name;
        EXPECT_EQ(w->netFrame, c.frame.net) << c.name;
    }

    // The frames kept are the latest, and the verdict is only "right" when every one said so.
    Weigher weigher;
    for (int i = 0; i < 100; ++i)
        weigher.offer(readingOf({i, 1234}), static_cast<std::uint64_t>(i) * 1000);
    auto w = weigher.take(0, [] { return 1; });
    ASSERT_EQ(w->frames.size(), Weigher::kMostFrames);
    // Of the frames 0 to 99 the first 36 were dropped, which leaves 64, oldest first.
    EXPECT_EQ(w->frames.front(), "frame@36");
    EXPECT_EQ(w->frames.back(), "frame@99");
    EXPECT_EQ(w->checksumOk, true);
    Reading noChecksum = readingOf({100, 1234});
    noChecksum.checksumOk.reset();
    // A reading without a checksum verdict does not end the stable weight, unlike one whose
    // verdict is false.
    weigher.offer(noChecksum, 100'000);
    EXPECT_EQ(weigher.taken()->number, 1u);  // the same weight: still the same weighing
    weigher.interrupt();
    weigher.offer(noChecksum, 200'000);
    // After the interruption the only frame is one without a verdict, so the weighing has none
    // either: neither right nor wrong.
    EXPECT_EQ(weigher.take(0, [] { return 2; })->checksumOk, std::nullopt);
}

TEST(Weighing, Record)
{
    Weighing w;
    w.number = 42;
    w.gross = {1234, 2};
    w.tare = {200, 2};
    w.net = {1034, 2};
    w.netFrame = true;
    w.unit = Unit::Kg;
    // The literal is split because A is a hex digit, and "\x02A" would be the single byte 0x2A.
    w.frames = {std::string("\x02" "A\r", 3), "B"};
    w.checksumOk = true;
    w.stableSeconds = 1.25;
    std::string out;
    appendWeighingJson(out, w, RecordPlace{"scale1", "2027-01-03T12:00:00.000+00:00", "r1", std::nullopt});
    // The weights are JSON numbers without trailing zeros, so a tare of 2.00 is written 2. Frames
    // are written as hex bytes with spaces between, and the place's empty last field leaves no
    // key. The text is compared whole, so the order of the keys counts too.
    EXPECT_EQ(out, R"({"weighing":42,"port":"scale1","time":"2027-01-03T12:00:00.000+00:00","run":"r1",)"
                   R"("gross":12.34,"tare":2,"net":10.34,"unit":"kg","net_frame":true,"stable_seconds":1.25,)"
                   R"("checksum_ok":true,"frames":["02 41 0d","42"]})");
}

}  // namespace
