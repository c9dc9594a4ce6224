// The standard dialect: status words, checksum and frames as indicators document them, and the
// frame-level reading of a stream of any delivery sizes.
#include "frame_builder.h"
#include "p03_dialect.h"
#include "p03_frame.h"
#include "standard_receive_logic.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace p03;
using namespace std::string_literals;

namespace {


std::string standardFrame(FrameChoices c)
{
    return buildFrame(c, Dialect::Standard);
}

// The weight's comma is not sent: the field holds the digits, filled up with zeros to six, so
// "012,34" goes out as 001234. An empty tare gives the short frame, which has no tare field.
FrameChoices withChecksum(const char* weight, const char* tare = "000000")
{
    FrameChoices c;
    c.weight = weight;
    c.tare = tare;
    c.checksum = true;
    return c;
}

TEST(StandardFrame, TheDocumentedExamplesByteForByte)
{
    EXPECT_EQ(standardFrame(withChecksum("012,34")), kGross1234);
    FrameChoices net = withChecksum("001,500", "002,000");
    // display is an index one below the code sent in SWA: 4 gives code 5 and SWA 0x2d. The three
    // flags set bits 0, 1 and 3 of SWB, so 0x30 becomes 0x3b.
    net.display = 4;
    net.net = net.negative = net.motion = true;
    EXPECT_EQ(standardFrame(net), kNetMinus1500);
}

TEST(StandardFrame, ChecksumBringsTheSevenBitSumToZero)
{
    // Frames chosen so that the checksum takes the values a reader could mistake for framing (2,
    // 13) and both ends of its range; bit 7 set anywhere changes nothing.
    struct {
        const char* name;
        // From the STX through the CR, both counted. The literals are split after the status
        // bytes, because a digit behind a hex escape would be taken into it.
        std::string stxToCr;
        int checksum;
    } const cases[] = {
        {"gross 12,34", kGross1234.substr(0, 17), 0x2b},
        {"net -1,500", kNetMinus1500.substr(0, 17), 0x21},
        {"checksum is STX", "\x02\x2c\x30\x20" "898799" "000100\r", 2},
        {"checksum is CR", "\x02\x2c\x31\x20" "565499" "000100\r", 13},
        {"checksum is 0", "\x02\x2c\x3b\x20" "098879" "000100\r", 0},
        {"checksum is 127", "\x02\x2c\x30\x20" "000000" "999999\r", 127},
        {"short frame", "\x02\x2c\x30\x20" "001234\r", (0x100 - (2 + 0x2c + 0x30 + 0x20 + 6 * 0x30 + 10 + 13)) & 0x7f},
        {"bit 7 on every byte", "\x82\xac\xb0\xa0\xb0\xb0\xb1\xb2\xb3\xb4\xb0\xb0\xb0\xb0\xb0\xb0\x8d", 0x2b},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(standardChecksum(c.stxToCr), c.checksum) << c.name;
        // The seven-bit values plus the checksum must add up to a multiple of 128. For gross 12,34
        // the STX and status bytes give 126, the twelve digits 586 and the CR 13, together 725;
        // adding 0x2b makes 768, which is 6 x 128.
        unsigned sum = standardChecksum(c.stxToCr);
        for (char b : c.stxToCr)
            sum += static_cast<unsigned char>(b) & 0x7f;
        EXPECT_EQ(sum % 128, 0u) << c.name;
    }
    // The encoder appends the same bytes.
    EXPECT_EQ(standardFrame(withChecksum("8987,99", "000100")).back(), '\x02');
    FrameChoices cr = withChecksum("5654,99", "000100");
    // net raises SWB from 0x30 to 0x31. Without it the sum is one lower and the checksum would be
    // 14, not the CR this case needs.
    cr.net = true;
    EXPECT_EQ(standardFrame(cr).back(), '\r');
}

TEST(StandardFrame, StatusWordsUnitsAndDisplayCodes)
{
    struct {
        const char* name;
        Unit unit;
        int display;
        bool autoZero;
        const char* status;  // SWA SWB SWC
    } const cases[] = {
        {"kg", Unit::Kg, 3, false, "\x2c\x30\x20"},
        {"lb: SWB bit 4 clear", Unit::Lb, 3, false, "\x2c\x20\x20"},
        {"g", Unit::G, 3, false, "\x2c\x30\x21"},
        {"t", Unit::T, 3, false, "\x2c\x30\x22"},
        {"oz: of the pound family", Unit::Oz, 3, false, "\x2c\x20\x23"},
        {"x 0.00001 is code 7", Unit::Kg, 6, false, "\x2f\x30\x20"},
        {"x 100 is code 0", Unit::Kg, 7, false, "\x28\x30\x20"},
        {"zero not captured", Unit::Kg, 3, true, "\x2c\x70\x20"},
    };
    // Each status is checked both ways, as the encoder writes it and as unitOf reads it. unitOf
    // needs SWB as well as SWC: kg and lb both have unit code 0 in SWC and differ in SWB bit 4
    // alone. Display index 6 becomes code 7, and index 7 wraps to code 0.
    for (const auto& c : cases) {
        FrameChoices choices;
        choices.unit = c.unit;
        choices.display = c.display;
        choices.autoZero = c.autoZero;
        EXPECT_EQ(standardFrame(choices).substr(1, 3), c.status) << c.name;
        EXPECT_EQ(unitOf(static_cast<std::uint8_t>(c.status[1]), static_cast<std::uint8_t>(c.status[2])), c.unit)
            << c.name;
    }
    for (int code = 4; code <= 7; ++code)
        EXPECT_FALSE(unitOf(0x30, static_cast<std::uint8_t>(0x20 | code))) << code;
    // Every flag and bit 7 of each word, and the classic words for comparison.
    FrameChoices all;
    all.swaParity = all.net = all.negative = all.overload = all.motion = all.autoZero = all.swbParity = true;
    all.printKey = all.expanded = all.swcParity = true;
    // Index 2 sets both increment bits of SWA, 3 and 4: 0xbc is parity 0x80, 0x20, 0x18 and
    // display code 4. In SWC the classic word also has bit 6 set, hence 0xf8 against 0xb8.
    all.increment = 2;
    EXPECT_EQ(standardFrame(all).substr(1, 3), "\xbc\xff\xb8");
    EXPECT_EQ(buildFrame(all, Dialect::Classic).substr(1, 3), "\xbc\xff\xf8");
}

TEST(StandardFrame, BlankZerosKeepTheLastDigitAndTheChecksumCountsTheBlanks)
{
    struct {
        const char* field;
        const char* sent;
    } const cases[] = {
        {"001234", "  1234"}, {"000000", "     0"}, {"100000", "100000"}, {"000010", "    10"}, {"000007", "     7"},
    };
    for (const auto& c : cases) {
        std::string frame = "\x02\x2c\x30\x20"s + c.field + c.field + "\r";
        blankLeadingZeros(frame);
        EXPECT_EQ(frame, "\x02\x2c\x30\x20"s + c.sent + c.sent + "\r") << c.field;
    }
    FrameChoices c = withChecksum("012,34");
    // A blank is 16 below a zero, so blanking after the checksum was computed would make it wrong.
    // Seven blanks take 112 from the sum of 725, and the checksum moves from 0x2b to 0x1b.
    c.blankZeros = true;
    const std::string sent = standardFrame(c);
    EXPECT_EQ(sent.substr(0, 17), "\x02\x2c\x30\x20" "  1234" "     0\r");
    EXPECT_EQ(sent.back(), static_cast<char>(standardChecksum(sent.substr(0, 17))));
    // A short frame has one field; the classic checksum (of the values) is unchanged by blanks.
    c.tare = "";
    EXPECT_EQ(standardFrame(c).substr(0, 11), "\x02\x2c\x30\x20" "  1234\r");
    FrameChoices classic = withChecksum("012,34");
    const std::string zeros = buildFrame(classic, Dialect::Classic);
    classic.blankZeros = true;
    EXPECT_EQ(buildFrame(classic, Dialect::Classic), "\x02\x2c\x30\x60" "  1234" "     0\r"s + zeros.back());
}

// Every batch a stream gives, whole or in pieces, with finish() at its end.
std::vector<DecodedBatch> read(const std::vector<std::string>& deliveries, StandardReceiveLogic* logicOut = nullptr)
{
    StandardReceiveLogic own(",");
    StandardReceiveLogic& logic = logicOut ? *logicOut : own;
    std::vector<DecodedBatch> batches;
    const auto sink = [&](const DecodedBatch& b) { batches.push_back(b); };
    for (const auto& d : deliveries)
        logic.receive(d.data(), static_cast<std::uint32_t>(d.size()), sink);
    // A last frame without a checksum is held back until something follows it; finish() hands it
    // over, and without this call it would be missing from the result.
    logic.finish(sink);
    return batches;
}

TEST(StandardReading, TheDocumentedExampleGivesTheListingTheUnitAndTheVerdict)
{
    const auto batches = read({kNetMinus1500});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].received, kNetMinus1500);
    // SWA 0x2d has display code 5, a factor of 0,001, so 001500 becomes 1,5 with its trailing
    // zeros dropped, and the negative flag puts the sign in front.
    EXPECT_EQ(batches[0].listing(),
              "SWA = 00101101\n Display = 0,001\n Incremento = 1\n Paridade Par = False\n\n"
              "SWB = 00111011\n Peso Liquido = True\n Peso Negativo = True\n Sobre Carga = False\n"
              " Motion = True\n Zero Nao Capturado = False\n Paridade Par = False\n\n"
              "SWC = 00100000\n Tecla Imprimir = False\n Expandido = False\n Paridade Par = False\n\n"
              "Peso = 001500\nPeso Formatado = -1,5\nTara = 002000\nUnidade = kg\nChecksum = OK");
    EXPECT_EQ(batches[0].checksumOk(), true);
}

TEST(StandardReading, FramesOfEveryKindSplitAtEveryOffsetReadTheSame)
{
    // Checksums of 2 and 13 next to the following STX, frames without a checksum followed by the
    // next frame's STX, the short frame, blank zeros, and a last frame without checksum that only
    // the end of the input completes.
    FrameChoices noChecksum;
    noChecksum.weight = "012,34";
    FrameChoices shortFrame = withChecksum("012,34", "");
    FrameChoices blanks = withChecksum("000,50", "000100");
    blanks.blankZeros = true;
    FrameChoices checksumCr = withChecksum("5654,99", "000100");
    checksumCr.net = true;
    const std::vector<std::string> frames = {
        kGross1234,
        standardFrame(withChecksum("8987,99", "000100")),  // checksum 2
        standardFrame(checksumCr),                         // checksum 13
        standardFrame(noChecksum),
        standardFrame(withChecksum("8987,99", "000100")),  // checksum 2 after a frame without one
        standardFrame(shortFrame),
        standardFrame(noChecksum),
        standardFrame(blanks),
        kNetMinus1500,
        standardFrame(noChecksum),
    };
    std::string stream;
    for (const auto& f : frames)
        stream += f;
    // Behind a frame without a checksum, a frame is read at its CR, not waited on: when the line
    // then switches to checksums and its CR ends a delivery, its checksum byte comes too late and
    // is skipped. Every frame and every other verdict is read all the same.
    const auto check = [&](const std::vector<DecodedBatch>& batches, const std::string& how, bool whole) {
        ASSERT_EQ(batches.size(), frames.size()) << how;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const bool hasChecksum = frames[i] != standardFrame(noChecksum);
            const bool afterNone = i > 0 && frames[i - 1] == standardFrame(noChecksum);
            const bool late = hasChecksum && afterNone && !whole && !batches[i].checksum;
            EXPECT_EQ(batches[i].received, late ? frames[i].substr(0, frames[i].size() - 1) : frames[i])
                << how << ", frame " << i;
            EXPECT_EQ(batches[i].checksumOk(), hasChecksum && !late ? std::optional<bool>(true) : std::nullopt)
                << how << ", frame " << i;
            EXPECT_FALSE(batches[i].error) << how << ", frame " << i;
        }
    };
    check(read({stream}), "whole", true);
    for (std::size_t cut = 1; cut < stream.size(); ++cut)
        check(read({stream.substr(0, cut), stream.substr(cut)}), "cut at " + std::to_string(cut), false);
    std::vector<std::string> bytes;
    for (char c : stream)
        bytes.emplace_back(1, c);
    check(read(bytes), "byte by byte", false);

    const auto parts = read({standardFrame(shortFrame), standardFrame(blanks)});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].Tara, "");
    EXPECT_EQ(*parts[0].pesoFormatado, "12,34");
    EXPECT_EQ(parts[1].Peso, "    50");
    EXPECT_EQ(parts[1].Tara, "   100");
    EXPECT_EQ(*parts[1].pesoFormatado, "0,5");
}

TEST(StandardReading, RandomStreamsReadTheSameInDeliveriesOfAnySize)
{
    // Frames with and without checksums, short ones, noise, frames cut short: whatever the stream,
    // how it is cut into deliveries changes no frame, and every frame read is whole. Only the byte
    // after a CR that ends a delivery, on a line whose last frame had no checksum, is not waited
    // for: a checksum then read as a frame's whole may be missed in pieces, never the other way.
    std::mt19937 random(2024);
    const auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    for (int round = 0; round < 300; ++round) {
        std::string stream;
        for (int piece = 0, pieces = 1 + static_cast<int>(below(12)); piece < pieces; ++piece) {
            FrameChoices c;
            c.weight = std::to_string(below(1000000));
            c.tare = below(4) == 0 ? "" : std::to_string(below(1000000));
            c.checksum = below(2) == 0;
            c.blankZeros = below(3) == 0;
            c.net = below(2) == 0;
            c.display = static_cast<int>(below(8));
            const std::string frame = buildFrame(c, Dialect::Standard);
            switch (below(5)) {
            case 0: stream += frame.substr(0, 1 + below(static_cast<unsigned>(frame.size() - 1))); break;
            case 1: for (unsigned n = below(6); n > 0; --n) stream += static_cast<char>(below(256)); break;
            default: stream += frame;
            }
        }
        const auto whole = read({stream});
        for (const auto& b : whole) {
            const std::size_t n = b.received.size();
            ASSERT_TRUE(n == 11 || n == 12 || n == 17 || n == 18) << n;
            EXPECT_EQ(b.received[0] & 0x7f, STX);
            EXPECT_EQ(b.checksum.has_value(), n == 12 || n == 18);
        }
        std::vector<std::string> deliveries;
        for (std::size_t pos = 0; pos < stream.size();) {
            const std::size_t size = 1 + below(20);
            deliveries.push_back(stream.substr(pos, size));
            pos += size;
        }
        const auto cut = read(deliveries);
        ASSERT_EQ(cut.size(), whole.size()) << "round " << round;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (!cut[i].checksum && whole[i].checksum) {
                EXPECT_TRUE(i > 0 && !cut[i - 1].checksum) << "round " << round << ", frame " << i;
                EXPECT_EQ(cut[i].received, whole[i].received.substr(0, whole[i].received.size() - 1))
                    << "round " << round;
                EXPECT_EQ(cut[i].Peso + cut[i].Tara + cut[i].SWA + cut[i].SWB + cut[i].SWC,
                          whole[i].Peso + whole[i].Tara + whole[i].SWA + whole[i].SWB + whole[i].SWC)
                    << "round " << round;
                continue;
            }
            EXPECT_EQ(cut[i].received, whole[i].received) << "round " << round;
            EXPECT_EQ(cut[i].listing(), whole[i].listing()) << "round " << round;
        }
    }
}

TEST(StandardReading, AFrameWaitsForWhatFollowsItsCr)
{
    StandardReceiveLogic logic(",");
    std::vector<DecodedBatch> got;
    const auto sink = [&](const DecodedBatch& b) { got.push_back(b); };
    const std::string bare = kGross1234.substr(0, 17);
    logic.receive(bare.data(), 17, sink);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(logic.awaitingChecksum());
    // An STX could still be a checksum of 2: only the status byte behind it settles it.
    logic.receive("\x02", 1, sink);
    EXPECT_TRUE(got.empty());
    logic.receive("\x2c", 1, sink);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].received, bare);
    // checksumOk() is an optional, so EXPECT_FALSE tests that it is empty. One that holds false,
    // for a wrong checksum, would count as true here.
    EXPECT_FALSE(got[0].checksumOk());
    EXPECT_FALSE(logic.awaitingChecksum());
    // The STX and the 2c that settled the frame already belong to the next one. The next delivery
    // therefore starts at offset 2 and brings the remaining 15 of its 17 bytes.
    EXPECT_EQ(logic.unfinished(), 2u);
    // A quiet line: the frame goes as it stands.
    logic.receive(kGross1234.data() + 2, 15, sink);
    logic.finish(sink);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[1].checksumOk());
    EXPECT_EQ(got[1].Peso, "001234");
}

TEST(StandardReading, VerdictsUnitsAndFactors)
{
    const auto one = [](const std::string& frame) {
        const auto batches = read({frame});
        EXPECT_EQ(batches.size(), 1u) << frame;
        return batches.empty() ? DecodedBatch{} : batches[0];
    };
    std::string corrupted = kNetMinus1500;
    corrupted[7] = '6';  // 001600 where 001500 was sent
    const DecodedBatch bad = one(corrupted);
    EXPECT_EQ(bad.checksumOk(), false);
    EXPECT_EQ(*bad.pesoFormatado, "-1,6");  // shown with its verdict, not dropped
    // The digit 6 raises the sum by one, so the checksum that would fit is one lower: 20 against
    // the 21 sent, both in hex.
    EXPECT_NE(bad.listing().find("\nChecksum = Errado (recebido 21, esperado 20)"), std::string::npos) << bad.listing();

    // A 7-bit line read as 8 bits: the parity bit in bit 7 of every byte changes nothing but the
    // bit texts and the three flags that show it.
    std::string parity = kNetMinus1500;
    for (char& c : parity)
        c = static_cast<char>(c | 0x80);
    const DecodedBatch high = one(parity);
    EXPECT_EQ(high.checksumOk(), true);
    EXPECT_EQ(high.Peso, "001500");
    EXPECT_EQ(*high.pesoFormatado, "-1,5");
    EXPECT_EQ(high.SWA, "10101101");
    EXPECT_TRUE(high.swaParidadePar && high.swbParidadePar && high.swcParidadePar);

    // Display codes 0 and 7 are factors of their own here, 100 and 0,00001, where Trata_SWA gives
    // 0,01 for both: 001234 with code 0 becomes 123400. An unknown unit code changes the unit's
    // name and leaves the weight readable.
    struct {
        const char* name;
        std::string status;
        const char* weight;
        const char* formatted;
        const char* unit;
    } const cases[] = {
        {"x 100", "\x28\x30\x20", "001234", "123400", "kg"},
        {"x 0.00001, never an exponent", "\x2f\x30\x20", "000001", "0,00001", "kg"},
        {"lb", "\x2c\x20\x20", "001234", "12,34", "lb"},
        {"oz", "\x2c\x20\x23", "001234", "12,34", "oz"},
        {"t", "\x2a\x30\x22", "001234", "1234", "t"},
        {"negative zero has no sign", "\x2c\x32\x20", "000000", "0", "kg"},
        {"unit code 5", "\x2c\x30\x25", "001234", "12,34", "desconhecida"},
        {"blanks in front", "\x2c\x30\x20", "   120", "1,2", "kg"},
    };
    for (const auto& c : cases) {
        const std::string frame = "\x02" + c.status + c.weight + "000000\r";
        const DecodedBatch b = one(frame);
        ASSERT_TRUE(b.pesoFormatado) << c.name;
        EXPECT_EQ(*b.pesoFormatado, c.formatted) << c.name;
        EXPECT_NE(b.listing().find("\nUnidade = "s + c.unit + "\nChecksum = Ausente"), std::string::npos)
            << c.name << ": " << b.listing();
    }

    // A weight that is no number: the listing up to the weight, then the unit and the verdict.
    const DecodedBatch letters = one("\x02\x2c\x30\x20" "00A234" "000000\r");
    // The bad weight is reported through error and does not stop the read. The listing goes from
    // Peso straight to Unidade, leaving out the formatted weight and the tare.
    EXPECT_EQ(*letters.error, "'00A234' is not a valid floating point value");
    EXPECT_NE(letters.listing().find("Peso = 00A234\nUnidade = kg\nChecksum = Ausente"), std::string::npos)
        << letters.listing();
}

TEST(StandardReading, WhatMakesNoFrameIsSkippedAndTheNextFrameReads)
{
    // Between STX and CR a frame has 9 or 15 characters. These cases have 19, 12 or none there, or
    // lack the STX or the CR. skipped() counts bytes, not frames, so it must equal the size of
    // what came before the good frame.
    struct {
        const char* name;
        std::string before;
    } const cases[] = {
        {"noise", "\x7f\x41\x00\xff\x0d"s},
        {"a frame cut short by the next STX", kGross1234.substr(0, 9)},
        {"a frame without STX", kGross1234.substr(1)},
        {"a payload too long", "\x02\x2c\x30\x20" "0012340000001234\r"s},
        {"a CR after 12 characters", "\x02\x2c\x30\x20" "001234000\r"s},
        {"a lone STX and CR", "\x02\r"s},
    };
    for (const auto& c : cases) {
        StandardReceiveLogic logic(",");
        const auto batches = read({c.before + kNetMinus1500}, &logic);
        ASSERT_EQ(batches.size(), 1u) << c.name;
        EXPECT_EQ(batches[0].received, kNetMinus1500) << c.name;
        EXPECT_EQ(logic.skipped(), c.before.size()) << c.name;
    }
    // A stray byte right behind a frame without a checksum cannot be told from a checksum.
    const auto stray = read({kGross1234.substr(0, 17) + "x" + kNetMinus1500});
    ASSERT_EQ(stray.size(), 2u);
    // The x, 0x78, stands where the checksum 0x2b would, so the first frame is kept with a false
    // verdict, and the frame after it reads as usual.
    EXPECT_EQ(stray[0].checksumOk(), false);
    EXPECT_EQ(stray[1].checksumOk(), true);
}

TEST(StandardReading, ClassicFramesReadWithTheirWordsAndAnotherChecksum)
{
    // The simulator's frame read as an indicator's: the same fields, a checksum that does not agree.
    const auto batches = read({kWorkedFrameWithChecksum});
    // The byte behind the CR is taken as the checksum though its value does not fit. That gives
    // one batch with its fields filled in and a false verdict, not a frame without a checksum and
    // a stray byte.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].Peso, "001234");
    EXPECT_EQ(*batches[0].pesoFormatado, "12,34");
    EXPECT_EQ(batches[0].checksumOk(), false);
}

}  // namespace
