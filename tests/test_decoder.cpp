/*
 * Feeds the p03 decoding routines fixed inputs, one routine at a time, and compares the outputs
 * with literals. Trata_Buffer cuts a payload into three status words, given as bit texts like
 * those of Int_To_Bin, and two digit fields; Trata_SWA, Trata_SWB and Trata_SWC turn such texts
 * into flags and values. Refusals come in two kinds: ContractError for an argument of the wrong
 * size, ConvertError for text that holds no number. Some outputs are preset to a marker, which
 * shows what a routine had assigned before it threw.
 */
#include "expect_throw_msg.h"
#include "p03_decoder.h"
#include "p03_errors.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <string>

using namespace p03;
using namespace std::string_literals;

namespace {

// The worked frame without its framing bytes.
const std::string kWorkedPayload = kWorkedFrame.substr(1, 15);

// tamanho is the number of the highest bit shown, not a length, so the text has tamanho + 1
// characters: 44 with 7 gives eight, and -1 gives none. Higher bits are cut off: 300 is 256 + 44
// and reads like 44.
TEST(IntToBin, Cases)
{
    struct {
        std::int32_t valor, tamanho;
        const char* expected;
    } cases[] = {
        {44, 7, "00101100"},   {44, 8, "000101100"}, {200, 7, "11001000"},
        {1, 0, "1"},           {300, 7, "00101100"},  // bit 8 is not shown
        {5, -1, ""},           {255, 7, "11111111"},  {-1, 3, "1111"},
        {0, 31, "00000000000000000000000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Int_To_Bin(c.valor, c.tamanho), c.expected) << c.valor << "," << c.tamanho;
}

TEST(IntToBin, SizeAboveTheBitsOfAnIntegerIsRefused)
{
    EXPECT_THROW_MSG(Int_To_Bin(1, 32), ContractError,
                     "Int_To_Bin: tamanho 32 is above 31, the highest bit of a 32-bit value");
}

TEST(RemoveInvalidos, DropsExactlyTheFiveCodesAtAnyLength)
{
    // The input runs through the 256 codes again and again: 255 stops one short of the last code,
    // 256 takes each code once, and 257 starts over with a 0 that must go too.
    for (std::size_t length : {0u, 1u, 255u, 256u, 257u, 300u, 5000u}) {
        std::string input, expected;
        for (std::size_t i = 0; i < length; ++i) {
            const char c = static_cast<char>(i % 256);
            input.push_back(c);
            if (c != 0 && c != 2 && c != 10 && c != 13 && c != 17)
                expected.push_back(c);
        }
        EXPECT_EQ(Remove_Invalidos(input), expected) << "length " << length;
    }
    EXPECT_EQ(Remove_Invalidos("\0\2\n\r\x11\2\0"s), "");
    EXPECT_EQ(Remove_Invalidos("\t\x03\xa0"s), "\t\x03\xa0"s);
}

TEST(TrataBuffer, WorkedExampleAndChecksumCharacterIgnored)
{
    for (const auto& buffer : {kWorkedPayload, kWorkedPayload + "\xa0"s}) {
        std::string swa, swb, swc, peso, tara;
        Trata_Buffer(buffer, swa, swb, swc, peso, tara);
        EXPECT_EQ(swa, "00101100");
        EXPECT_EQ(swb, "00110001");
        EXPECT_EQ(swc, "01100000");
        EXPECT_EQ(peso, "001234");
        EXPECT_EQ(tara, "000000");
    }
}

TEST(TrataBuffer, HighCodesAreUnsignedAndShortBuffersGiveShortFields)
{
    std::string swa, swb, swc, peso = "old", tara = "old";
    // The literal is split so that the digits do not run on into the hex escape. Two characters
    // are left after the status characters, so peso gets "12" and tara is emptied, not left at
    // "old".
    Trata_Buffer("\xbe\xff\xf8" "12"s, swa, swb, swc, peso, tara);
    EXPECT_EQ(swa, "10111110");
    EXPECT_EQ(swb, "11111111");
    EXPECT_EQ(swc, "11111000");
    EXPECT_EQ(peso, "12");
    EXPECT_EQ(tara, "");
}

TEST(TrataBuffer, FewerThanThreeCharactersAreRefused)
{
    std::string swa = "keep", swb, swc, peso, tara;
    EXPECT_THROW_MSG(Trata_Buffer("ab", swa, swb, swc, peso, tara), ContractError,
                     "Trata_Buffer: buffer of 2 characters is shorter than the 3 status characters");
    EXPECT_EQ(swa, "keep");
}

TEST(TrataSWA, DisplayAndIncrementTables)
{
    // The last three characters, bits 2 to 0, choose the display, bits 4 and 3 the increment and
    // bit 7 the parity. 00111011 ends in 011 for "0,1" and has 11 for "5". Display codes 0 and 7
    // give "0,01" like code 4, and increment 0 gives "1".
    struct {
        const char* bits;
        const char* display;
        const char* incremento;
        bool paridade;
    } cases[] = {
        {"00101100", "0,01", "1", false},   // worked example
        {"00101001", "10", "1", false},     {"00110010", "1", "2", false},
        {"00111011", "0,1", "5", false},    {"00101101", "0,001", "1", false},
        {"10111110", "0,0001", "5", true},  {"00100111", "0,01", "1", false},  // code 7, increment 0
        {"00100000", "0,01", "1", false},   // code 0
    };
    for (const auto& c : cases) {
        std::string display, incremento;
        // Starts as the opposite of the expected value, so an output left unassigned fails.
        bool paridade = !c.paridade;
        Trata_SWA(c.bits, display, incremento, paridade);
        EXPECT_EQ(display, c.display) << c.bits;
        EXPECT_EQ(incremento, c.incremento) << c.bits;
        EXPECT_EQ(paridade, c.paridade) << c.bits;
    }
}

TEST(TrataSWBAndSWC, EveryFlagFromItsOwnBit)
{
    bool f[6];
    Trata_SWB("00110001", f[0], f[1], f[2], f[3], f[4], f[5]);
    EXPECT_TRUE(f[0]);
    EXPECT_FALSE(f[1] || f[2] || f[3] || f[4] || f[5]);

    // One bit at a time: liquido 0, negativo 1, sobrecarga 2, motion 3, auto zerado 6, parity 7.
    const int bitOf[6] = {0, 1, 2, 3, 6, 7};
    for (int k = 0; k < 6; ++k) {
        // 0x30 sets bits 4 and 5 in each word, and neither may raise a flag. For k = 4 the word is
        // 0x70, "01110000", and f[4] alone is true.
        Trata_SWB(Int_To_Bin(0x30 | (1 << bitOf[k]), 7), f[0], f[1], f[2], f[3], f[4], f[5]);
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(f[j], j == k) << "bit " << bitOf[k] << " output " << j;
    }

    bool imprimir, expandido, paridade;
    Trata_SWC("01100000", imprimir, expandido, paridade);
    EXPECT_FALSE(imprimir || expandido || paridade);
    Trata_SWC("11111000", imprimir, expandido, paridade);
    EXPECT_TRUE(imprimir && expandido && paridade);
    Trata_SWC("01101000", imprimir, expandido, paridade);
    EXPECT_TRUE(imprimir);
    EXPECT_FALSE(expandido || paridade);
}

TEST(StatusRoutines, InputOutsideTheContract)
{
    std::string display = "d", incremento = "i";
    bool p = false, a, b, c, d, e;
    EXPECT_THROW_MSG(Trata_SWA("0010110", display, incremento, p), ContractError,
                     "Trata_SWA: status bit text '0010110' has 7 characters, 8 are needed");
    EXPECT_THROW_MSG(Trata_SWB("", a, b, c, d, e, p), ContractError,
                     "Trata_SWB: status bit text '' has 0 characters, 8 are needed");
    EXPECT_THROW_MSG(Trata_SWC("0110", a, b, p), ContractError,
                     "Trata_SWC: status bit text '0110' has 4 characters, 8 are needed");

    // A flag position that holds no number; outputs assigned before it keep their new values.
    EXPECT_THROW_MSG(Trata_SWA("x0101100", display, incremento, p), ConvertError,
                     "'x' is not a valid boolean value");
    // Parity is read first, then the increment, then the display. Here parity becomes true before
    // the increment "0x" fails; in the next call the increment "01" is stored before "?00" fails,
    // and the display keeps "d".
    EXPECT_THROW_MSG(Trata_SWA("1010x100", display, incremento, p), ConvertError,
                     "'0x' is not a valid integer value");
    EXPECT_TRUE(p);
    EXPECT_EQ(incremento, "i");
    EXPECT_THROW_MSG(Trata_SWA("00101?00", display, incremento, p), ConvertError,
                     "'?00' is not a valid integer value");
    EXPECT_EQ(incremento, "1");
    EXPECT_EQ(display, "d");
    bool liquido = false;
    EXPECT_THROW_MSG(Trata_SWB("0011000z", liquido, b, c, d, e, p), ConvertError,
                     "'z' is not a valid boolean value");
    // Other digits are numbers, and non-zero numbers are true.
    Trata_SWC("20000000", a, b, p);
    EXPECT_TRUE(p);
}

TEST(ToInteger, AcceptsWhatAnIntegerReadingAcceptsAndNothingElse)
{
    EXPECT_EQ(toInteger("001234"), 1234);
    EXPECT_EQ(toInteger("  -12"), -12);
    EXPECT_EQ(toInteger("+7"), 7);
    EXPECT_EQ(toInteger("-2147483648"), -2147483647 - 1);
    // Spaces pass in front but not behind, and 2147483648 is one above the highest value.
    for (const char* bad : {"", " ", "12 ", "1,5", "-", "2147483648", "0x10", "99999999999999999999"})
        EXPECT_THROW_MSG(toInteger(bad), ConvertError, "'"s + bad + "' is not a valid integer value");
}

}  // namespace
