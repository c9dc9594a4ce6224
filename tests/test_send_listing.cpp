/*
 * Checks the text a sender shows for what it is about to send: the list of 21 lines made from the
 * frame choices and the three status bytes, and the one-line view of a frame with its control
 * codes spelled out. Choices are set up directly or by startChoices(), the status bytes come from
 * the encoder or as plain numbers, and the resulting lines are compared by their index from 0.
 */
#include "frame_builder.h"
#include "p03_encoder.h"
#include "send_listing.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace p03;

namespace {

FrameChoices startChoices()
{
    FrameChoices c;
    c.display = 3;  // "DISPLAY x 0.01"
    c.increment = 0;  // "1"
    c.net = true;
    c.weight = "000,00";
    c.tare = "000000";
    return c;
}

TEST(SendListing, StartStateGivesTheKnownLines)
{
    // The bytes 44, 49 and 96 are those that the encoder gives for these choices; sendListing
    // takes them as arguments beside the choices.
    EXPECT_EQ(sendListing(startChoices(), 44, 49, 96), kStartListing);
}

TEST(SendListing, EveryFlagLandsOnItsOwnLine)
{
    // Each flag set alone must flip exactly its line: catches two lines wired to the same flag.
    struct {
        // A pointer to member lets one loop set a different flag in each round, on fresh choices.
        bool FrameChoices::*flag;
        std::size_t line;
    } flags[] = {
        {&FrameChoices::swaParity, 3},  {&FrameChoices::net, 6},
        {&FrameChoices::negative, 7},   {&FrameChoices::overload, 8},
        {&FrameChoices::motion, 9},     {&FrameChoices::autoZero, 10},
        {&FrameChoices::swbParity, 11}, {&FrameChoices::printKey, 14},
        {&FrameChoices::expanded, 15},  {&FrameChoices::swcParity, 16},
        {&FrameChoices::checksum, 20},
    };
    for (const auto& f : flags) {
        FrameChoices c;
        c.*(f.flag) = true;
        // All three status bytes are zero here, yet the flag's line must say True: those lines
        // follow the choices and not the bytes.
        const auto lines = sendListing(c, 0, 0, 0);
        ASSERT_EQ(lines.size(), 21u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The length is tested first because size() - 4 would wrap round for a shorter line
            // and make substr throw.
            const bool endsTrue = lines[i].size() >= 4 && lines[i].substr(lines[i].size() - 4) == "True";
            EXPECT_EQ(endsTrue, i == f.line) << "line " << i + 1 << ": " << lines[i];
        }
    }
}

TEST(SendListing, AllFlagsAndTextsAsRead)
{
    FrameChoices c;
    c.display = 5;    // "DISPLAY x 0.0001"
    c.increment = 2;  // "5"
    c.swaParity = c.net = c.negative = c.overload = c.motion = c.autoZero = c.swbParity = c.printKey =
        c.expanded = c.swcParity = c.checksum = true;
    c.weight = "123,45";
    c.tare = "      ";  // shown as read, not as the frame carries it
    const std::uint8_t swa = Monta_SWA(5, 2, true);
    const std::uint8_t swb = Monta_SWB(true, true, true, true, true, true);
    const std::uint8_t swc = Monta_SWC(true, true, true);
    const auto lines = sendListing(c, swa, swb, swc);
    // The byte is shown as a zero and its eight bits: 190 is 10111110, so "010111110". The other
    // two bytes are 255 and 248 and read the same way.
    EXPECT_EQ(lines[0], "SWA = 010111110");
    EXPECT_EQ(lines[1], "  Display = DISPLAY x 0.0001");
    EXPECT_EQ(lines[2], "  Incremento = 5");
    EXPECT_EQ(lines[5], "SWB = 011111111");
    EXPECT_EQ(lines[13], "SWC = 011111000");
    EXPECT_EQ(lines[18], "Peso = 123,45");
    EXPECT_EQ(lines[19], "Tara =       ");
    EXPECT_EQ(lines[20], "CheckSum = True");
}

TEST(SendListing, AnIndexThatNamesNoItemListsNothingAndSendsTheFallback)
{
    // -1 is no item chosen; the others are indexes past the items, some past what a byte holds.
    const std::uint8_t fallback = Monta_SWA(3, 0, false);
    // Cut down to a byte, 259 would become 3 and -255 would become 1, both of which name a display
    // item. The range has to be tested on the whole int for the fallback to be used.
    for (int index : {-1, 6, 255, 256, 259, -255}) {
        SCOPED_TRACE(index);
        FrameChoices c;
        c.display = c.increment = index;
        const std::string frame = buildFrame(c, Dialect::Classic);
        // Offset 0 is the STX, so the first status byte is at 1.
        EXPECT_EQ(static_cast<std::uint8_t>(frame[1]), fallback);
        const auto lines = sendListing(c, fallback, 0, 0);
        EXPECT_EQ(lines[1], "  Display = ");
        EXPECT_EQ(lines[2], "  Incremento = ");
    }
}

TEST(FrameForDisplay, ControlCodesNamedHighBytesAsWindows1252)
{
    std::string frame;
    Monta_String(44, 49, 96, "012,34", "000000", true, frame);
    // The weight "012,34" loses its comma and is filled up to six digits: 001234.
    EXPECT_EQ(frameForDisplay(frame), "<STX>,1`001234000000<CR>\u00A0");  // checksum 160

    // The length is passed because the text starts with a NUL, at which a plain literal would end.
    EXPECT_EQ(frameForDisplay(std::string("\x00\x11\x1F\x7F", 4)), "<NUL><DC1><US><DEL>");
    EXPECT_EQ(frameForDisplay("\xBE\xFF\x80\xCE"), "\u00BE\u00FF\u20AC\u00CE");
    // These two bytes have no character in Windows-1252 and are shown by their hex value.
    EXPECT_EQ(frameForDisplay("\x81\x9D"), "<81><9D>");
    EXPECT_EQ(frameForDisplay(""), "");
}

}  // namespace
