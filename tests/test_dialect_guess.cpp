// The dialect found by itself: from single frames of every kind, from streams split at every
// offset, and again after a cable is moved to an indicator of the other dialect.
#include "dialect_guess.h"
#include "frame_builder.h"
#include "p03_frame.h"
#include "reading.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace p03;

namespace {


// A tare of six blanks instead of digits makes a frame with no tare field, which the short frame
// cases rely on. With the default of six zeros the field stays in the frame.
FrameChoices choices(const char* weight, bool checksum, const char* tare = "000000")
{
    FrameChoices c;
    c.weight = weight;
    c.tare = tare;
    c.checksum = checksum;
    return c;
}

std::string frame(Dialect d, FrameChoices c)
{
    return buildFrame(c, d);
}

std::string times(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

struct GuessCase {
    const char* name;
    std::string stream;
    // An empty value means the stream must leave the dialect undecided, so the noise and misfit
    // rows are compared just like the others.
    std::optional<Dialect> expected;
};

// Builds the rows afresh on each call, because several streams have to be computed first: some
// through the frame builder, one by a search over weights and one by altering a documented frame
// byte by byte.
std::vector<GuessCase> guessCases()
{
    FrameChoices pondrelNet = choices("012,34", false);
    pondrelNet.net = true;
    // The three parity flags raise bit 7 of the status bytes. The row expects classic all the
    // same, so bit 7 must not count among the fixed bits that tell the dialects apart.
    FrameChoices everyClassicFlag = choices("999,99", true, "000123");
    everyClassicFlag.swaParity = everyClassicFlag.swbParity = everyClassicFlag.swcParity = true;
    everyClassicFlag.motion = everyClassicFlag.negative = everyClassicFlag.autoZero = true;
    everyClassicFlag.printKey = everyClassicFlag.expanded = true;
    FrameChoices pounds = choices("001,50", true);
    pounds.unit = Unit::Lb;
    FrameChoices grams = choices("001,50", false);
    grams.unit = Unit::G;
    FrameChoices blanks = choices("000,12", true, "000000");
    blanks.blankZeros = true;
    // Looks for a classic frame whose checksum byte equals STX, the hardest byte to tell from the
    // start of a next frame. Weights are tried upwards from 0 and the loop stops at the first
    // match. The row then appends a real frame, so two STX bytes stand side by side and only the
    // second opens a frame.
    std::string checksumTwo;
    for (int w = 0; w <= 999999 && checksumTwo.empty(); ++w) {
        FrameChoices c = choices("", true);
        char digits[8];
        // Six digits with leading zeros fill the weight field exactly, and with the closing zero
        // they need 7 of the 8 bytes.
        std::snprintf(digits, sizeof digits, "%06d", w);
        c.weight = digits;
        const std::string f = frame(Dialect::Classic, c);
        if (f.back() == STX)
            checksumTwo = f;
    }
    // Rows with raw bytes pass an explicit length, because a string made from the pointer alone
    // would end at the first zero byte, such as the SWC of 0x00. Those literals are also broken
    // after a hex escape, since "\x20" followed directly by digits would be read as one longer
    // escape. The "wrong length" row is 17 bytes like a frame without checksum, but has five
    // weight digits and a byte after its CR.
    return {
        {"documented gross 12.34 kg", kGross1234, Dialect::Standard},
        {"documented net -1.500 kg in motion", kNetMinus1500, Dialect::Standard},
        {"Pondrel, no checksum", frame(Dialect::Classic, pondrelNet), Dialect::Classic},
        {"Pondrel, checksum", kWorkedFrameWithChecksum, Dialect::Classic},
        {"Pondrel, every flag and bit 7", frame(Dialect::Classic, everyClassicFlag), Dialect::Classic},
        {"Pondrel, blank tare (short frame)", frame(Dialect::Classic, choices("001,00", false, "      ")),
         Dialect::Classic},
        {"Pondrel, checksum 2, then a frame", checksumTwo + kWorkedFrame, Dialect::Classic},
        {"standard, no checksum", frame(Dialect::Standard, choices("012,34", false)), Dialect::Standard},
        {"standard lb with checksum", frame(Dialect::Standard, pounds), Dialect::Standard},
        {"standard g, no checksum", frame(Dialect::Standard, grams), Dialect::Standard},
        {"standard short frame", frame(Dialect::Standard, choices("001,00", true, "      ")), Dialect::Standard},
        {"standard, leading blanks", frame(Dialect::Standard, blanks), Dialect::Standard},
        {"standard on a 7E1 line read as 8 bits (bit 7 = parity)",
         [] {
             // Gives each byte the even parity bit of a 7E1 line. STX, 0x02, has one bit set and
             // becomes 0x82; the digit 0, 0x30, has two and stays as it is. The guess must
             // therefore recognise even STX and CR without regard to bit 7.
             std::string f = kGross1234;
             for (char& c : f)
                 if (__builtin_parity(static_cast<unsigned char>(c)))
                     c = static_cast<char>(static_cast<unsigned char>(c) | 0x80);
             return f;
         }(),
         Dialect::Standard},
        {"noise before a standard frame", std::string("\x13\x7f\xff" "abc\r\x0d", 9) + kGross1234, Dialect::Standard},
        {"a frame cut short, then a classic one", kGross1234.substr(0, 9) + kWorkedFrameWithChecksum, Dialect::Classic},
        {"noise only", std::string("\x02\x01\x05" "hello\r world\r\x02", 18), std::nullopt},
        {"a frame of neither (SWC bit 5 clear)", std::string("\x02\x2c\x30\x00" "001234" "000000" "\r", 17),
         std::nullopt},
        {"wrong length", std::string("\x02\x2c\x30\x20" "01234" "000000" "\r\x2b", 17), std::nullopt},
    };
}

}  // namespace

TEST(DialectGuess, EachKindOfFrameAloneAndSplitAtEveryOffset)
{
    for (const GuessCase& c : guessCases()) {
        SCOPED_TRACE(c.name);
        // Followed by a quiet line: a frame without checksum is judged when settled.
        DialectGuess whole;
        whole.take(c.stream);
        whole.settle();
        EXPECT_EQ(whole.dialect(), c.expected) << whole.decision().text();
        // The same stream in two deliveries cut at every offset.
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
            DialectGuess split;
            split.take(std::string_view(c.stream).substr(0, cut));
            split.take(std::string_view(c.stream).substr(cut));
            split.settle();
            EXPECT_EQ(split.dialect(), c.expected) << "cut at " << cut;
        }
    }
}

// The texts are compared whole, so a change of wording in the decision must be made here too.
// settle() is not called: each stream has to decide by its own bytes. That is why the frame
// without checksum is sent twice, as the STX of the second shows that the first ended at its CR.
TEST(DialectGuess, ReasonSaysWhichBitsAndWhichChecksum)
{
    const struct {
        std::string stream;
        const char* text;
    } cases[] = {
        {kGross1234,
         "standard: the first frame that showed its dialect: its status words have the standard fixed bits and its "
         "standard checksum holds"},
        {kWorkedFrameWithChecksum,
         "classic: the first frame that showed its dialect: its status words have the classic fixed bits and its "
         "classic checksum holds"},
        {kWorkedFrame + kWorkedFrame,
         "classic: the first frame that showed its dialect: its status words have the classic fixed bits, no "
         "checksum byte"},
        {std::string("\x02\x2c\x30\x20" "001234" "000000" "\r\x7f", 18),
         "standard: the first frame that showed its dialect: its status words have the standard fixed bits, its "
         "checksum byte is wrong in both dialects"},
    };
    for (const auto& c : cases) {
        DialectGuess guess;
        EXPECT_EQ(guess.decision().text(), "no frame has shown its dialect yet");
        // take() returns true when the delivery changed the decision, and going from no dialect to
        // a first one counts as a change.
        EXPECT_TRUE(guess.take(c.stream));
        EXPECT_EQ(guess.decision().text(), c.text);
    }
}

TEST(DialectGuess, DecidesAgainAfterACableSwap)
{
    FrameChoices standardNoChecksum = choices("005,00", false);
    const std::string standardPlain = frame(Dialect::Standard, standardNoChecksum);
    const struct {
        const char* name;
        std::string before, after;
        int framesUntilSwitch;  // of `after`
        std::optional<Dialect> result;
    } cases[] = {
        // Both signals of the other dialect: at once.
        {"classic to standard with checksum", kWorkedFrameWithChecksum, kGross1234, 1, Dialect::Standard},
        {"standard to classic with checksum", kNetMinus1500, kWorkedFrameWithChecksum, 1, Dialect::Classic},
        // The fixed bits alone: after three in a row.
        {"classic to standard without checksum", kWorkedFrameWithChecksum, standardPlain, 3, Dialect::Standard},
        {"standard to Pondrel without checksum", kGross1234, kWorkedFrame, 3, Dialect::Classic},
        // A line of frames of neither dialect: undecided again.
        {"to frames of neither", kGross1234, std::string("\x02\x2c\x30\x00" "001234" "000000" "\r\x55", 18), 3,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialectGuess guess;
        // Five frames settle the starting dialect well before the swap. The assertion after it
        // guards the dereference that follows.
        guess.take(times(c.before, 5));
        ASSERT_TRUE(guess.dialect().has_value());
        // Copied now because the switch replaces the decision; afterwards the old dialect can be
        // found only in its `former` field.
        const Dialect before = *guess.dialect();
        int changedAt = 0;
        // Sends one frame per round and stops at the first change. If take() reports none,
        // settle() has the frame judged in the same round, so the round number equals the number
        // of frames judged. Three plain standard frames after classic ones give false, false, true
        // and changedAt 3. With no change in five rounds it stays 0 and the comparison below
        // fails.
        for (int i = 1; i <= 5 && changedAt == 0; ++i) {
            // The frame is judged when the next one's first bytes arrive.
            if (guess.take(c.after) || guess.settle())
                changedAt = i;
        }
        EXPECT_EQ(changedAt, c.framesUntilSwitch);
        EXPECT_EQ(guess.dialect(), c.result);
        EXPECT_EQ(guess.decision().former, before);
    }
}

// Each of the ten rounds holds a frame with a wrong checksum, a noise burst with an STX and a CR
// of its own, and a good frame. The stray STX must not open a frame that swallows the good one and
// so builds up a case for the other dialect.
TEST(DialectGuess, OddBadChecksumsAndNoiseKeepTheChoice)
{
    std::string bad = kWorkedFrameWithChecksum;
    bad.back() = '\x55';
    std::string stream = times(kWorkedFrameWithChecksum, 3);
    for (int i = 0; i < 10; ++i)
        stream += bad + std::string("\x7f\x02\x31\r", 4) + kWorkedFrameWithChecksum;
    DialectGuess guess;
    int changes = 0;
    // Byte by byte is the hardest delivery, since no call sees a whole frame. Each true adds 1, so
    // a total of 1 means the first choice was made and never revised, not even to the same dialect
    // and back.
    for (char c : stream)
        changes += guess.take(std::string_view(&c, 1));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(guess.dialect(), Dialect::Classic);
    EXPECT_EQ(guess.decision().cause, DialectDecision::Cause::FirstFrame);
}

namespace {

struct Shown {
    Dialect dialect;
    std::string weight;
    std::optional<bool> checksumOk;
};

// Sends the deliveries 50 ms apart and collects what the reader hands over, in that order. It does
// not call finish(), so batches still waiting for a decision stay in the reader, where the caller
// can check held() or release them.
std::vector<Shown> readAuto(const std::vector<std::string>& deliveries, AutoDialectReader& reader)
{
    std::vector<Shown> shown;
    const auto sink = [&](const DecodedBatch& b) {
        // A batch without a weight is recorded as "?", so it shows up as a failed comparison
        // rather than as an access to an empty optional.
        shown.push_back({b.dialect, b.pesoFormatado.value_or("?"), makeReading(b).checksumOk});
    };
    std::uint64_t t = 0;
    for (const std::string& d : deliveries) {
        reader.receiveAt(t, d.data(), static_cast<std::uint32_t>(d.size()), sink);
        t += 50000;
    }
    // t already lies 50 ms after the last delivery. The extra wait lets a last frame without
    // checksum end, as no further byte will come to end it.
    reader.quietUntil(t + kChecksumWaitMicros, sink);
    return shown;
}

}  // namespace

TEST(AutoDialectReader, FramesBeforeTheDecisionAndAfterASwapComeInTheRightDialect)
{
    FrameChoices standardNoChecksum = choices("005,00", false);
    standardNoChecksum.negative = true;
    const std::string standardPlain = frame(Dialect::Standard, standardNoChecksum);
    AutoDialectReader reader(",");
    // Two Pondrel frames, then the cable goes to a standard indicator that sends no checksum:
    // its first frames, read while the choice was open, come out in the standard dialect.
    const auto shown = readAuto({kWorkedFrameWithChecksum, kWorkedFrame, standardPlain, standardPlain, standardPlain,
                                 standardPlain, kNetMinus1500},
                                reader);
    // One batch for each frame: those held while the choice was open are neither lost nor handed
    // over twice. Being an ASSERT, it also protects the indexing below.
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[0].dialect, Dialect::Classic);
    EXPECT_EQ(shown[0].weight, "12,34");
    EXPECT_EQ(shown[0].checksumOk, true);
    EXPECT_EQ(shown[1].dialect, Dialect::Classic);
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(shown[i].dialect, Dialect::Standard) << i;
        // The weight is shown without its padding zeros: "005,00" with the negative flag comes out
        // as "-5".
        EXPECT_EQ(shown[i].weight, "-5") << i;
    }
    EXPECT_EQ(shown[6].weight, "-1,5");
    EXPECT_EQ(shown[6].checksumOk, true);
    EXPECT_EQ(reader.decision().dialect, Dialect::Standard);
    // The first change is from undecided to classic, the second from classic to standard.
    EXPECT_EQ(reader.decisionChanges(), 2u);
    EXPECT_EQ(reader.held(), 0u);
}

TEST(AutoDialectReader, TheDocumentedFramesAloneWithTheirSign)
{
    // A new reader for each frame, so that each must be decided from its own 18 bytes with no help
    // from the one before.
    for (const std::string& f : {kGross1234, kNetMinus1500}) {
        AutoDialectReader reader(".");
        const auto shown = readAuto({f}, reader);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].dialect, Dialect::Standard);
        EXPECT_EQ(shown[0].weight, f == kGross1234 ? "12.34" : "-1.5");
        EXPECT_EQ(shown[0].checksumOk, true);
    }
}

TEST(AutoDialectReader, HoldsABoundedNumberOfBatchesOnALineThatNeverDecides)
{
    const std::string neither("\x02\x2c\x30\x00" "001234" "000000" "\r\x55", 18);
    AutoDialectReader reader(",", 8);
    // The second constructor argument sets the limit. With 8 given, up to 16 batches may wait, so
    // a hundred deliveries cannot pile up; and as no dialect was ever chosen, none may reach the
    // sink.
    const auto shown = readAuto(std::vector<std::string>(100, neither), reader);
    EXPECT_TRUE(shown.empty());
    EXPECT_LE(reader.held(), 16u);
    EXPECT_EQ(reader.decision().dialect, std::nullopt);
}

TEST(AutoDialectReader, TheLastFrameBeforeASwapKeepsItsDialect)
{
    // A standard frame without checksum is known to be whole only when the next frame begins; when
    // that one is classic, in the same delivery, the standard frame still comes out, as standard.
    const std::string standardPlain = kNetMinus1500.substr(0, 17);
    for (bool oneDelivery : {true, false}) {
        SCOPED_TRACE(oneDelivery);
        AutoDialectReader reader(",");
        // Both layouts carry the same five frames, two standard and then three classic, so one set
        // of expectations serves both. Only the first joins the last standard frame to a classic
        // one, whose STX ends the old frame and opens the new one.
        std::vector<std::string> deliveries{kNetMinus1500, standardPlain + kWorkedFrameWithChecksum,
                                            kWorkedFrameWithChecksum, kWorkedFrameWithChecksum};
        if (!oneDelivery)
            deliveries = {kNetMinus1500, standardPlain, kWorkedFrameWithChecksum, kWorkedFrameWithChecksum,
                          kWorkedFrameWithChecksum};
        const auto shown = readAuto(deliveries, reader);
        ASSERT_EQ(shown.size(), 5u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(shown[i].dialect, Dialect::Standard) << i;
            EXPECT_EQ(shown[i].weight, "-1,5") << i;
        }
        for (int i = 2; i < 5; ++i) {
            EXPECT_EQ(shown[i].dialect, Dialect::Classic) << i;
            EXPECT_EQ(shown[i].weight, "12,34") << i;
        }
        EXPECT_EQ(reader.decision().dialect, Dialect::Classic);
    }
}

TEST(AutoDialectReader, AtTheEndFramesHeldAfterTheDecisionComeInTheDialectDecided)
{
    // A classic line, then a frame whose SWB noise spoiled: it fits neither dialect, so the batches
    // from there wait to see whether the line changed. The line ends (a port lost, the input
    // over) before it says: the decision stands, and the spoiled frame is shown as the classic
    // reader shows it, not dropped.
    std::string spoiled = kWorkedFrameWithChecksum;
    // Index 2 is SWB, after STX and SWA. The new value lacks the fixed bits, and because SWB is
    // part of the checksum sum, the checksum no longer holds either.
    spoiled[2] = '\x01';
    AutoDialectReader reader(",");
    std::vector<Shown> shown = readAuto({kWorkedFrameWithChecksum, kWorkedFrameWithChecksum, kWorkedFrameWithChecksum,
                                         kWorkedFrameWithChecksum, kWorkedFrameWithChecksum, spoiled},
                                        reader);
    // Must come after readAuto, whose closing quiet time does not end the input. The sink appends
    // to the same vector, so the spoiled frame lands at index 5, behind the five good ones.
    reader.finish([&](const DecodedBatch& b) {
        shown.push_back({b.dialect, b.pesoFormatado.value_or("?"), makeReading(b).checksumOk});
    });
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[5].dialect, Dialect::Classic);
    EXPECT_EQ(shown[5].checksumOk, false);
    EXPECT_EQ(reader.held(), 0u);
}
