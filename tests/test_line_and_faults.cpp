// Line settings p03 can open, the pace of a line, and frames broken on purpose.
#include "frame_builder.h"
#include "p03_frame.h"
#include "send_faults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace p03;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Checks the arithmetic of serial line settings and the faults that can be put into an 18-byte
// frame before it is sent. The line tests go from a framing name to its bit counts, and from those
// to the number of bytes due after a given time. The fault tests build one good frame, pass it
// through a FaultInjector made from a set of kinds and a seed, and compare the writes that come
// back with the original. An injector carries its random state from one apply to the next, so a
// run depends on the seed and on the number of calls.
TEST(LineSettings, FramingsTheirBitsAndTheirWords)
{
    // bitsPerByte counts the start bit too: 8E2 is 1 + 8 + 1 + 2 = 12, and 8N1, without parity, is
    // 1 + 8 + 1 = 10.
    struct {
        const char* name;
        int dataBits;
        LineParity parity;
        int stopBits;
        int bitsPerByte;
    } const cases[] = {
        {"8E2", 8, LineParity::Even, 2, 12}, {"8E1", 8, LineParity::Even, 1, 11},
        {"8N1", 8, LineParity::None, 1, 10}, {"8N2", 8, LineParity::None, 2, 11},
        {"7E1", 7, LineParity::Even, 1, 10}, {"7E2", 7, LineParity::Even, 2, 11},
        {"7o1", 7, LineParity::Odd, 1, 10},
    };
    for (const auto& c : cases) {
        // A baud rate other than the default 4800 shows that withFraming changes the framing alone
        // and carries the speed over.
        LineSettings at9600;
        at9600.baudRate = 9600;
        const auto line = withFraming(at9600, c.name);
        ASSERT_TRUE(line) << c.name;
        EXPECT_EQ(line->baudRate, 9600) << c.name;
        EXPECT_EQ(line->dataBits, c.dataBits) << c.name;
        EXPECT_EQ(line->parity, c.parity) << c.name;
        EXPECT_EQ(line->stopBits, c.stopBits) << c.name;
        EXPECT_EQ(line->bitsPerByte(), c.bitsPerByte) << c.name;
    }
    // The name must match whole, so a trailing space is refused. The parity letter may be lower
    // case, as 7o1 above shows, but odd parity is taken with 7 data bits and refused with 8.
    for (const char* refused : {"7N1", "8O1", "9E2", "8E", "", "8E2 ", "5N1"})
        EXPECT_FALSE(withFraming({}, refused)) << refused;
    EXPECT_EQ(LineSettings{}.framingName(), "8E2");
    EXPECT_EQ(lineSettingsText(), "4800 baud, 8 data bits, even parity, 2 stop bits");
    EXPECT_EQ(lineSettingsText(*withFraming({}, "7O1")), "4800 baud, 7 data bits, odd parity, 1 stop bits");
    for (int baud : {1200, 4800, 9600, 115200})
        EXPECT_TRUE(isOfferedBaudRate(baud)) << baud;
    for (int baud : {0, 300, 4801, 14400, 230400})
        EXPECT_FALSE(isOfferedBaudRate(baud)) << baud;
}

TEST(LineSettings, PaceIsTheTimeOfEveryBitOfEveryByte)
{
    // The documentation's figures: an 18-byte frame takes 45 ms at 4800 8E2, 37.5 ms at 4800 7E1.
    const LineSettings e2;
    // At 4800 baud and 12 bits a byte, one byte takes 2.5 ms. The first is due at once, so the
    // count is the whole bytes elapsed plus one: 44 ms gives 17 + 1, 45 ms gives 18 + 1.
    const LinePace pace(e2, 1);
    EXPECT_EQ(pace.bytesDue(0ms), 1u);
    EXPECT_EQ(pace.bytesDue(44ms), 18u);
    EXPECT_EQ(pace.bytesDue(45ms), 19u);
    EXPECT_EQ(pace.bytesDue(1s), 401u);
    // 7E1 has 10 bits a byte, so 480 bytes a second: 37.5 ms is 18 bytes, plus the first.
    EXPECT_EQ(LinePace(*withFraming({}, "7E1"), 1).bytesDue(37500us), 19u);
    // The second argument multiplies the speed: 2 gives 800 bytes in a second and 0.5 gives 200,
    // each plus the first.
    EXPECT_EQ(LinePace(e2, 2).bytesDue(1s), 801u);
    EXPECT_EQ(LinePace(e2, 0.5).bytesDue(1s), 201u);
}

// The frame every fault test breaks: standard, with its checksum.
std::string frameWithChecksum()
{
    FrameChoices c;
    c.weight = "012,34";
    c.checksum = true;
    return buildFrame(c, Dialect::Standard);
}

FaultSet only(FaultKind kind)
{
    FaultSet set;
    set.add(kind);
    return set;
}

// Puts the writes back into one string, for checks that don't care where a frame was divided.
std::string joined(const FaultedFrame& f)
{
    std::string all;
    for (const auto& w : f.writes)
        all += w;
    return all;
}

TEST(SendFaults, EachKindDoesWhatItSaysForManySeeds)
{
    const std::string frame = frameWithChecksum();
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        for (bool sevenBit : {false, true}) {
            FaultInjector checksum(only(FaultKind::Checksum), seed, sevenBit);
            // The true tells apply that the last byte is a checksum, which this fault may change.
            const FaultedFrame wrong = checksum.apply(frame, true);
            ASSERT_EQ(wrong.writes.size(), 1u);
            EXPECT_EQ(wrong.writes[0].substr(0, 17), frame.substr(0, 17));
            EXPECT_NE(wrong.writes[0].back(), frame.back());
            // The wrong checksum stays below 128 on an 8-bit line as well.
            EXPECT_LT(static_cast<unsigned char>(wrong.writes[0].back()), 128);

            FaultInjector truncate(only(FaultKind::Truncate), seed, sevenBit);
            const std::string cut = joined(truncate.apply(frame, true));
            EXPECT_GE(cut.size(), 1u);
            EXPECT_LT(cut.size(), frame.size());
            EXPECT_EQ(frame.substr(0, cut.size()), cut);

            FaultInjector noise(only(FaultKind::Noise), seed, sevenBit);
            const std::string noisy = joined(noise.apply(frame, true));
            // The sizes are unsigned: a result shorter than the frame would wrap to a huge number
            // and break the upper bound below.
            const std::size_t extra = noisy.size() - frame.size();
            EXPECT_GE(extra, 1u);
            EXPECT_LE(extra, static_cast<std::size_t>(kMaxNoiseBytes));
            EXPECT_EQ(noisy.substr(extra), frame);
            for (std::size_t i = 0; i < extra; ++i) {
                const auto b = static_cast<unsigned char>(noisy[i]);
                // The top bit is masked off because 0x82 would become STX, 0x02, to a reader that
                // keeps only seven bits.
                EXPECT_NE(b & 0x7f, STX) << "noise byte " << i;
                EXPECT_TRUE(!sevenBit || b < 128) << "noise byte " << i;
            }

            FaultInjector noStx(only(FaultKind::NoStx), seed, sevenBit);
            EXPECT_EQ(joined(noStx.apply(frame, true)), frame.substr(1));

            FaultInjector split(only(FaultKind::Split), seed, sevenBit);
            const FaultedFrame halves = split.apply(frame, true);
            ASSERT_EQ(halves.writes.size(), 2u);
            EXPECT_FALSE(halves.writes[0].empty());
            EXPECT_FALSE(halves.writes[1].empty());
            EXPECT_EQ(joined(halves), frame);
            EXPECT_FALSE(halves.wrongParity);

            // The bytes stay as they are; one of them, anywhere, is marked for its wrong parity bit.
            FaultInjector parity(only(FaultKind::Parity), seed, sevenBit);
            const FaultedFrame marked = parity.apply(frame, true);
            EXPECT_EQ(marked.writes, std::vector<std::string>{frame});
            // Must hold before the mark is dereferenced below.
            ASSERT_TRUE(marked.wrongParity);
            EXPECT_EQ(marked.wrongParity->write, 0u);
            EXPECT_LT(marked.wrongParity->byte, frame.size());
        }
    }
}

// The byte marked for a wrong parity bit is found in whichever write of a split frame holds it.
TEST(SendFaults, AWrongParityBitIsPlacedInTheWriteThatHoldsItsByte)
{
    std::string badName;
    const std::string frame = frameWithChecksum();
    bool inFirst = false, inSecond = false;
    // One injector serves all 200 frames, so its random choices move on from frame to frame; a new
    // one each time would repeat the first.
    FaultInjector both(*FaultSet::parse("parity,split", badName), 7, false);
    for (int i = 0; i < 200; ++i) {
        const FaultedFrame f = both.apply(frame, true);
        ASSERT_EQ(f.writes.size(), 2u);
        ASSERT_TRUE(f.wrongParity);
        ASSERT_LT(f.wrongParity->byte, f.writes[f.wrongParity->write].size());
        // The marked byte is counted from the start of its own write. If the first write has 7
        // bytes, byte 3 of the second is index 10 of the frame, described as byte 11.
        const std::size_t at = (f.wrongParity->write == 0 ? 0 : f.writes[0].size()) + f.wrongParity->byte;
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(frame[at]));
        // rfind with position 0 tests only for a match at the start, so the wording after "split"
        // is left open.
        EXPECT_EQ(f.description.rfind("wrong parity bit on byte " + std::to_string(at + 1) + " of 18 (" + hex + "); split", 0), 0u)
            << f.description;
        (f.wrongParity->write == 0 ? inFirst : inSecond) = true;
    }
    // Both halves must have been hit, or the offset for the second write would have gone untested.
    EXPECT_TRUE(inFirst && inSecond);
}

TEST(SendFaults, KindsCombineInOrderAndASeedRepeatsARun)
{
    std::string badName;
    // The kinds are listed backwards on purpose of the check below: the description still begins
    // with the checksum, so the order comes from the injector and not from the list.
    const auto all = FaultSet::parse("split,noise,no-stx,truncate,checksum", badName);
    ASSERT_TRUE(all);
    const std::string frame = frameWithChecksum();
    FaultInjector first(*all, 42, false), again(*all, 42, false), other(*all, 43, false);
    bool differs = false;
    for (int i = 0; i < 20; ++i) {
        const FaultedFrame a = first.apply(frame, true);
        const FaultedFrame b = again.apply(frame, true);
        // Once a difference is found, other is no longer called; one differing frame is enough.
        differs = differs || joined(other.apply(frame, true)) != joined(a);
        EXPECT_EQ(a.writes, b.writes);
        EXPECT_EQ(a.description, b.description);
        ASSERT_EQ(a.writes.size(), 2u) << a.description;
        EXPECT_EQ(a.description.rfind("wrong checksum ", 0), 0u) << a.description;
        for (const char* part : {"; no STX; cut after byte ", " noise byte", ", 30 ms apart"})
            EXPECT_NE(a.description.find(part), std::string::npos) << a.description;
    }
    EXPECT_TRUE(differs) << "another seed gave the same faults";

    // A frame without a checksum byte keeps its last byte; nothing asked, nothing done.
    FaultInjector checksum(only(FaultKind::Checksum), 1, false);
    EXPECT_EQ(joined(checksum.apply(frame.substr(0, 17), false)), frame.substr(0, 17));
    FaultInjector none(FaultSet{}, 1, false);
    const FaultedFrame untouched = none.apply(frame, true);
    EXPECT_EQ(untouched.writes, std::vector<std::string>{frame});
    EXPECT_EQ(untouched.description, "");
}

TEST(SendFaults, ListsOfKinds)
{
    struct {
        const char* list;
        bool ok;
        // An unknown word is handed back as written, while an empty item, as after the comma in
        // "split,", leaves the name empty. Case matters, and a kind named twice is accepted.
        const char* badName;
    } const cases[] = {
        {"checksum", true, ""}, {"no-stx,split", true, ""}, {"noise,noise", true, ""},
        {"", false, ""},        {"split,", false, ""},      {"nostx", false, "nostx"},
        {"Split", false, "Split"}, {"parity", true, ""},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that a name left by an earlier one can't pass for this one's.
        std::string badName;
        const auto set = FaultSet::parse(c.list, badName);
        EXPECT_EQ(set.has_value(), c.ok) << c.list;
        EXPECT_EQ(badName, c.badName) << c.list;
    }
    std::string badName;
    const auto two = FaultSet::parse("no-stx,split", badName);
    EXPECT_TRUE(two->has(FaultKind::NoStx) && two->has(FaultKind::Split));
    EXPECT_FALSE(two->has(FaultKind::Noise) || two->has(FaultKind::Checksum) || two->has(FaultKind::Truncate));
}

}  // namespace
