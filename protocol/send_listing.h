#pragma once

#include "frame_builder.h"
#include "p03_text.h"

#include <cstdint>
#include <string>
#include <vector>

// What the send action lists in the simulator's "String Tratada" pane before it writes a frame,
// and how the frame is shown afterwards. Pure, so that both are tested without a window.
namespace p03 {

// The simulator's items for the classic display and increment indexes of FrameChoices, as its
// window offers them and its listing shows the chosen one.
inline constexpr const char* kDisplayItems[kClassicDisplayIndexes] = {
    "DISPLAY x 10", "DISPLAY x 1", "DISPLAY x 0.1", "DISPLAY x 0.01", "DISPLAY x 0.001", "DISPLAY x 0.0001"};
inline constexpr const char* kIncrementItems[kIncrementIndexes] = {"1", "2", "5"};

// The 21 lines: each status byte as a 9-character bit text with its flags, the chosen items
// (nothing for an index that names no item: none chosen), then weight and tare exactly as read
// (UTF-8, not as normalised into the frame) and the checksum flag. The status bytes are those the
// frame carries.
std::vector<std::string> sendListing(const FrameChoices& choices, std::uint8_t SWA, std::uint8_t SWB,
                                     std::uint8_t SWC);

// The frame as one line of text (UTF-8), shown as p03 shows received bytes: control codes by
// name ("<STX>", "<CR>"), the five codes Windows-1252 leaves undefined in hex ("<8D>"), every
// other byte as its Windows-1252 character.
inline std::string frameForDisplay(const std::string& frame)
{
    return displayText(frame);
}

}  // namespace p03
