/*
 * Checks the encoder from its smallest parts up to whole frames: flags and indexes packed into
 * status bytes, texts reduced to digits and filled with zeros, then both joined between STX and
 * CR. The checksum ties these together, as it adds the status bytes to the two fields read as
 * numbers, so a field left empty has no number to give and the frame fails. Most tests run a table
 * of inputs with the exact result beside them, and a failure prints the input or the row's name.
 */
#include "expect_throw_msg.h"
#include "p03_encoder.h"
#include "p03_errors.h"

#include <gtest/gtest.h>

#include <string>

using namespace p03;
using namespace std::string_literals;

namespace {

TEST(StatusBytes, Tables)
{
    // SWA is 32 plus the precision index + 1 in bits 0 to 2, the increment index + 1 in bits 3 and
    // 4, and parity in bit 7. For 5, 2, true that is 32 + 6 + 24 + 128 = 190. An index out of
    // range acts as 3 for the precision or 0 for the increment, so 255, 3, true gives 44 + 128 =
    // 172.
    struct {
        int precisao, incremento;
        bool paridade;
        int expected;
    } swa[] = {
        {3, 0, false, 44},   // worked example
        {5, 2, true, 190},   // DISPLAY x 0.0001, increment 5, parity
        {0, 1, false, 49},   {1, 0, false, 42},  {2, 2, false, 59}, {4, 1, false, 53},
        {9, 7, false, 44},   // both indexes out of range fall back to x 0.01 and 1
        {255, 3, true, 172},
    };
    for (const auto& c : swa)
        EXPECT_EQ(Monta_SWA(c.precisao, c.incremento, c.paridade), c.expected)
            << c.precisao << "," << c.incremento;

    // With no flag set SWB is 48, its fixed bits; the first flag adds 1 and the fifth adds 64. SWC
    // starts at 96 and its first flag adds 8.
    EXPECT_EQ(Monta_SWB(false, false, false, false, false, false), 48);
    EXPECT_EQ(Monta_SWB(true, true, true, true, true, true), 255);
    EXPECT_EQ(Monta_SWB(true, false, false, false, false, false), 49);
    EXPECT_EQ(Monta_SWB(false, false, false, false, true, false), 112);
    EXPECT_EQ(Monta_SWC(false, false, false), 96);
    EXPECT_EQ(Monta_SWC(true, true, true), 248);
    EXPECT_EQ(Monta_SWC(true, false, false), 104);
}

TEST(FiltraCaracteres, CaseInsensitiveTestOwnCaseResult)
{
    EXPECT_EQ(Filtra_Caracteres("AB", "abcAB"), "abAB");
    EXPECT_EQ(Filtra_Caracteres("0123456789", "1a2b3c"), "123");
    EXPECT_EQ(Filtra_Caracteres("0123456789", ""), "");
    EXPECT_EQ(Filtra_Caracteres("0123456789", std::string(300, '7')), std::string(255, '7'));
}

// A blank text gives an empty result, not a row of zeros, and so does a width of 0. Only the
// missing length is filled: " 12" counts as three characters and gets three zeros.
TEST(CompletaZeros, Cases)
{
    struct {
        std::string campo;
        int largura;
        std::string expected;
    } cases[] = {
        {"7", 6, "000007"},
        {"1234567", 6, "1234567"},  // never cut
        {" 12", 6, "000 12"},       // inner spaces count towards the length
        {"   ", 6, ""},
        {"\t\x01", 6, ""},          // every code up to 32 is blank
        {"12", 0, ""},
        {"", 6, ""},
        {std::string(300, '1'), 6, std::string(255, '1')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Completa_Zeros(c.campo, static_cast<std::uint8_t>(c.largura)), c.expected)
            << "'" << c.campo << "'";
}

TEST(FormataCampo, Cases)
{
    struct {
        const char* name;
        std::string campo;
        std::string expected;
    } cases[] = {
        {"comma dropped", "123,45", "012345"},
        {"untouched weight", "000,00", "000000"},
        {"six digits stay", "123456", "123456"},
        {"letters dropped", "1a2b3c", "000123"},
        {"six spaces", "      ", ""},
        {"surplus trailing digits", "1234567", "123456"},
        {"no digit at all", "abc,de", ""},
        {"spaces around digits", " 12 3", "000123"},
        {"text capped at 255 first", std::string(254, 'x') + "123", "000001"},
    };
    for (const auto& c : cases) {
        // Formata_Campo changes its argument in place, so it works on a copy and the table row
        // stays intact.
        std::string campo = c.campo;
        Formata_Campo(campo, 6);
        EXPECT_EQ(campo, c.expected) << c.name;
    }
}

TEST(MontaString, Frames)
{
    // The checksum is the three status bytes, both fields as whole numbers and 17, modulo 256. The
    // worked example gives 44 + 49 + 96 + 1234 + 0 + 17 = 1440, which leaves 160, or 0xa0. Results
    // of 2, 13 and 0 are sent unchanged although they equal STX, CR and a zero byte; the s suffix
    // keeps that zero in the expected string.
    struct {
        const char* name;
        std::string peso, tara;
        bool checksum;
        std::string expected;
    } cases[] = {
        {"worked example", "012,34", "000000", true, "\x02\x2c\x31\x60" "001234000000\r\xa0"s},
        {"without checksum", "012,34", "000000", false, "\x02\x2c\x31\x60" "001234000000\r"s},
        {"blank tare", "012,34", "      ", false, "\x02\x2c\x31\x60" "001234\r"s},
        {"both blank", "", " ", false, "\x02\x2c\x31\x60\r"s},
        {"tare without digits", "012,34", "abcdef", false, "\x02\x2c\x31\x60" "001234\r"s},
        {"checksum of 2", "000,00", "000052", true, "\x02\x2c\x31\x60" "000000000052\r\x02"s},
        {"checksum of 13", "000,00", "000063", true, "\x02\x2c\x31\x60" "000000000063\r\x0d"s},
        {"checksum of 0", "000,00", "000050", true, "\x02\x2c\x31\x60" "000000000050\r\x00"s},
    };
    for (const auto& c : cases) {
        std::string frame;
        Monta_String(44, 49, 96, c.peso, c.tara, c.checksum, frame);
        EXPECT_EQ(frame, c.expected) << c.name;
    }

    std::string frame;
    Monta_String(44, 48, 96, "000,00", "000000", true, frame);
    // The cast is needed where char is signed, as 205 would otherwise compare as -51.
    EXPECT_EQ(static_cast<unsigned char>(frame.back()), 205);
    Monta_String(190, 255, 248, "9,9999", "999999", true, frame);
    EXPECT_EQ(static_cast<unsigned char>(frame.back()), (190 + 255 + 248 + 99999 + 999999 + 17) % 256);
}

TEST(MontaString, ChecksumOverABlankFieldFailsAndDeliversNothing)
{
    // The starting text shows that the output is written only on success. The same blank tare is
    // accepted without a checksum, because then no field has to be read as a number.
    std::string frame = "untouched";
    EXPECT_THROW_MSG(Monta_String(44, 49, 96, "012,34", "      ", true, frame), ConvertError,
                     "'' is not a valid integer value");
    EXPECT_THROW_MSG(Monta_String(44, 49, 96, "  ", "abcdef", true, frame), ConvertError,
                     "'' is not a valid integer value");
    EXPECT_EQ(frame, "untouched");
}

TEST(MontaString, CallersTextsStayAsTheyWere)
{
    const std::string peso = "012,34", tara = "  7";
    std::string frame;
    Monta_String(44, 49, 96, peso, tara, false, frame);
    EXPECT_EQ(peso, "012,34");
    EXPECT_EQ(tara, "  7");
    // Skips STX and the three status bytes to reach both fields. The spaces in "  7" are dropped
    // before the zeros are added, giving "000007".
    EXPECT_EQ(frame.substr(4, 12), "001234000007");
}

}  // namespace
