#include "p03_encoder.h"
#include "send_listing.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace p03;

namespace {

SendChoices startChoices()
{
    SendChoices c;
    c.display = "DISPLAY x 0.01";
    c.incremento = "1";
    c.pesoLiquido = true;
    c.peso = "000,00";
    c.tara = "000000";
    return c;
}

TEST(SendListing, StartStateGivesTheKnownLines)
{
    EXPECT_EQ(sendListing(startChoices(), 44, 49, 96), kStartListing);
}

TEST(SendListing, EveryFlagLandsOnItsOwnLine)
{
    // Each flag set alone must flip exactly its line: catches two lines wired to the same flag.
    struct {
        bool SendChoices::*flag;
        std::size_t line;
    } flags[] = {
        {&SendChoices::swaParidadePar, 3},  {&SendChoices::pesoLiquido, 6},
        {&SendChoices::pesoNegativo, 7},    {&SendChoices::sobrecarga, 8},
        {&SendChoices::motion, 9},          {&SendChoices::autoZerado, 10},
        {&SendChoices::swbParidadePar, 11}, {&SendChoices::teclaImprimir, 14},
        {&SendChoices::expandido, 15},      {&SendChoices::swcParidadePar, 16},
        {&SendChoices::checksum, 20},
    };
    for (const auto& f : flags) {
        SendChoices c;
        c.*(f.flag) = true;
        const auto lines = sendListing(c, 0, 0, 0);
        ASSERT_EQ(lines.size(), 21u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool endsTrue = lines[i].size() >= 4 && lines[i].substr(lines[i].size() - 4) == "True";
            EXPECT_EQ(endsTrue, i == f.line) << "line " << i + 1 << ": " << lines[i];
        }
    }
}

TEST(SendListing, AllFlagsAndTextsAsRead)
{
    SendChoices c;
    c.display = "DISPLAY x 0.0001";
    c.incremento = "5";
    c.swaParidadePar = c.pesoLiquido = c.pesoNegativo = c.sobrecarga = c.motion = c.autoZerado =
        c.swbParidadePar = c.teclaImprimir = c.expandido = c.swcParidadePar = c.checksum = true;
    c.peso = "123,45";
    c.tara = "      ";  // shown as read, not as the frame carries it
    const std::uint8_t swa = Monta_SWA(5, 2, true);
    const std::uint8_t swb = Monta_SWB(true, true, true, true, true, true);
    const std::uint8_t swc = Monta_SWC(true, true, true);
    const auto lines = sendListing(c, swa, swb, swc);
    EXPECT_EQ(lines[0], "SWA = 010111110");
    EXPECT_EQ(lines[1], "  Display = DISPLAY x 0.0001");
    EXPECT_EQ(lines[2], "  Incremento = 5");
    EXPECT_EQ(lines[5], "SWB = 011111111");
    EXPECT_EQ(lines[13], "SWC = 011111000");
    EXPECT_EQ(lines[18], "Peso = 123,45");
    EXPECT_EQ(lines[19], "Tara =       ");
    EXPECT_EQ(lines[20], "CheckSum = True");
}

TEST(FrameForDisplay, ControlCodesNamedHighBytesAsWindows1252)
{
    std::string frame;
    Monta_String(44, 49, 96, "012,34", "000000", true, frame);
    EXPECT_EQ(frameForDisplay(frame), "<STX>,1`001234000000<CR>\u00A0");  // checksum 160

    EXPECT_EQ(frameForDisplay(std::string("\x00\x11\x1F\x7F", 4)), "<NUL><DC1><US><DEL>");
    EXPECT_EQ(frameForDisplay("\xBE\xFF\x80\xCE"), "\u00BE\u00FF\u20AC\u00CE");
    EXPECT_EQ(frameForDisplay("\x81\x9D"), "<81><9D>");
    EXPECT_EQ(frameForDisplay(""), "");
}

}  // namespace
