// A decoded frame as a value: numbers with their sign and resolution, flags by name, unit and
// checksum verdict, from batches of both dialects.
#include "frame_builder.h"
#include "p03_dialect.h"
#include "reading.h"
#include "receive_logic.h"
#include "standard_receive_logic.h"
#include "decode_one.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <string>

using namespace p03;
using namespace std::string_literals;

namespace {


// Takes the frame through both stages, decodeOne and then makeReading, so a failing case may lie
// in either.
Reading readOne(const std::string& bytes, Dialect dialect)
{
    return makeReading(decodeOne(bytes, dialect));
}

TEST(Reading, TheWorkedFramesOfBothDialects)
{
    struct Case {
        const char* name;
        std::string bytes;
        Dialect dialect;
        const char* weight;  // Decimal::text
        const char* tare;    // or nullptr
        // Empty in the classic rows, which carry no unit, as against the kilograms of the standard
        // ones.
        std::optional<Unit> unit;
        bool net, negative, motion;
        // Three states: empty when the frame brings no checksum byte, otherwise whether it
        // matches. The wrong one below is 0xa1, where the worked frame sums to 160, that is 0xa0.
        std::optional<bool> checksumOk;
    };
    // The literals are split after \x60 because a hex escape takes in every hex digit that follows
    // it, and the weight's digits would be swallowed. A frame with six tare digits is 17 bytes up
    // to and including its \r, so substr(0, 17) cuts off just the checksum.
    const Case cases[] = {
        {"classic worked frame", kWorkedFrame, Dialect::Classic, "12.34", "0.00", std::nullopt, true, false, false,
         std::nullopt},
        {"with its checksum", kWorkedFrameWithChecksum, Dialect::Classic, "12.34", "0.00", std::nullopt, true, false,
         false, true},
        {"a wrong checksum", kWorkedFrame + '\xa1', Dialect::Classic, "12.34", "0.00", std::nullopt, true, false, false,
         false},
        {"without tare", "\x02\x2c\x31\x60" "001234\r"s, Dialect::Classic, "12.34", nullptr, std::nullopt, true,
         false, false, std::nullopt},
        {"standard gross", kGross1234, Dialect::Standard, "12.34", "0.00", Unit::Kg, false, false, false, true},
        {"standard net, negative, in motion", kNetMinus1500, Dialect::Standard, "-1.500", "2.000", Unit::Kg, true,
         true, true, true},
        {"standard without checksum", kNetMinus1500.substr(0, 17), Dialect::Standard, "-1.500", "2.000", Unit::Kg,
         true, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = readOne(c.bytes, c.dialect);
        EXPECT_EQ(r.dialect, c.dialect);
        ASSERT_TRUE(r.weight);
        EXPECT_EQ(r.weight->text(), c.weight);
        if (c.tare) {
            ASSERT_TRUE(r.tare);
            EXPECT_EQ(r.tare->text(), c.tare);
        } else {
            // A frame without the tare field must read as no tare at all, not as a tare of 0.00.
            EXPECT_FALSE(r.tare);
        }
        EXPECT_EQ(r.unit, c.unit);
        EXPECT_EQ(r.net, c.net);
        EXPECT_EQ(r.negative, c.negative);
        EXPECT_EQ(r.motion, c.motion);
        // Holds because no row here is overloaded; an overload also makes a reading unstable, as
        // the next test shows.
        EXPECT_EQ(r.stable(), !c.motion);
        EXPECT_EQ(r.checksumOk, c.checksumOk);
        EXPECT_FALSE(r.error);
        // Code 4 goes with two decimals and 5 with three. The only negative standard rows are
        // those of kNetMinus1500, so that condition picks out its -1.500.
        EXPECT_EQ(r.displayCode, c.dialect == Dialect::Standard && c.negative ? 5 : 4);
    }
}

TEST(Reading, EveryFactorFlagAndTheSignOfBothDialects)
{
    // Display indexes as p03 encode takes them; in the standard dialect 6 and 7 are x 0.00001 and x 100.
    const char* classic[] = {"12340", "1234", "123.4", "12.34", "1.234", "0.1234"};
    const char* standard[] = {"12340", "1234", "123.4", "12.34", "1.234", "0.1234", "0.01234", "123400"};
    for (Dialect dialect : {Dialect::Classic, Dialect::Standard}) {
        // The loop runs to this count, so the dialect's array above needs an entry for each index;
        // a new display index needs its text there too.
        const int indexes = dialect == Dialect::Classic ? kClassicDisplayIndexes : kStandardDisplayIndexes;
        for (int display = 0; display < indexes; ++display) {
            FrameChoices c;
            c.display = display;
            c.weight = "001234";
            c.negative = c.overload = c.printKey = c.expanded = c.autoZero = true;
            // A choice, not the step itself: 2 here comes back as an increment of 5.
            c.increment = 2;
            const Reading r = readOne(buildFrame(c, dialect), dialect);
            SCOPED_TRACE(std::string(kDialectNames[int(dialect)]) + " display " + std::to_string(display));
            ASSERT_TRUE(r.weight);
            const std::string magnitude = (dialect == Dialect::Classic ? classic : standard)[display];
            EXPECT_EQ(r.weight->text(), "-" + magnitude);
            EXPECT_TRUE(r.overload && r.printKey && r.expanded && r.negative);
            // The digits are kept as sent, but an overload weighs nothing one may take.
            EXPECT_FALSE(r.value());
            // Not stable though motion is false: the overload alone is enough.
            EXPECT_FALSE(r.stable());
            EXPECT_FALSE(r.net || r.motion);
            EXPECT_EQ(r.increment, 5);
            // The one autoZero choice is read by dialect: as autoZeroed in classic, as
            // zeroNotCaptured in standard.
            EXPECT_EQ(r.autoZeroed, dialect == Dialect::Classic);
            EXPECT_EQ(r.zeroNotCaptured, dialect == Dialect::Standard);
        }
    }
}

TEST(Reading, BlanksNoNumberAndTheParityFlags)
{
    // Leading blanks are zeros; a weight with a letter has no value and carries the error.
    Reading blank = readOne("\x02\x2c\x31\x60" "   120" "     0\r"s, Dialect::Classic);
    ASSERT_TRUE(blank.weight);
    EXPECT_EQ(blank.weight->text(), "1.20");
    EXPECT_EQ(blank.tare->text(), "0.00");

    // The sound status bytes and tare do not save the weight: it stays empty, and the error quotes
    // the six characters as sent.
    Reading letter = readOne("\x02\x2c\x31\x60" "00A234" "000000\r"s, Dialect::Classic);
    EXPECT_FALSE(letter.weight);
    ASSERT_TRUE(letter.error);
    EXPECT_EQ(*letter.error, "'00A234' is not a valid floating point value");

    // The status bytes 2c, 31 and 60 again with the top bit set, giving ac, b1 and e0; each sets
    // its own flag.
    Reading parity = readOne("\x02\xac\xb1\xe0" "001234" "000000\r"s, Dialect::Classic);
    EXPECT_EQ(parity.paridadePar, (std::array<bool, 3>{true, true, true}));
}

TEST(Decimal, TextShortestAndComparison)
{
    // A Decimal is whole digits and a count of decimals: {-1500, 3} is -1.500. text() keeps every
    // decimal, while shortest() drops trailing zeros only after the point, so 12340 stays whole.
    struct {
        Decimal d;
        const char* text;
        const char* shortest;
    } cases[] = {
        {{-1500, 3}, "-1.500", "-1.5"}, {{1234, 2}, "12.34", "12.34"}, {{7, 4}, "0.0007", "0.0007"},
        {{0, 2}, "0.00", "0"},          {{12340, 0}, "12340", "12340"}, {{-5, 1}, "-0.5", "-0.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.d.text(), c.text);
        EXPECT_EQ(c.d.shortest(), c.shortest);
    }
    EXPECT_EQ(Decimal({1234, 2}).text(','), "12,34");
    // Compared by value, not by digits: 150 with two decimals and 15 with one are both 1.5, but 15
    // with two is 0.15.
    EXPECT_TRUE(Decimal({150, 2}).sameValue({15, 1}));
    EXPECT_FALSE(Decimal({150, 2}).sameValue({15, 2}));
    EXPECT_DOUBLE_EQ(Decimal({-1500, 3}).toDouble(), -1.5);
    EXPECT_DOUBLE_EQ(Decimal({1234, 2}).minus({1200, 2}), 0.34);
}

TEST(ClassicChecksum, TheWorkedFrameAndTheTwoCodesTheReaderStrips)
{
    // Weight and tare enter the sum as numbers, not as characters: 44 + 49 + 96 + 1234 + 0 + 17 =
    // 1440, whose low byte is 160.
    EXPECT_EQ(classicChecksum(44, 49, 96, 1234, 0), 160);
    // Tares chosen so that the checksum equals a framing byte: 98 makes the sum 1538, low byte 2
    // (the frame's first byte), and 109 makes it 1549, low byte 13 (the closing \r).
    EXPECT_EQ(classicChecksum(44, 49, 96, 1234, 98), 2);
    EXPECT_EQ(classicChecksum(44, 49, 96, 1234, 109), 13);
    // The largest six-digit weight and tare: the sum is 2000708, and only its low byte, 68, is
    // kept.
    EXPECT_EQ(classicChecksum(0xbe, 0xff, 0xf8, 999999, 999999), (0xbe + 0xff + 0xf8 + 999999 * 2 + 17) & 0xff);
}

}  // namespace
