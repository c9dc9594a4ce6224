#pragma once

#include "p03_dialect.h"

#include <string>

// One frame from a set of choices, in either dialect: what `p03 encode` and `p03 send` write.
namespace p03 {

inline constexpr int kClassicDisplayIndexes = 6;   // 0-5: "DISPLAY x 10" .. "DISPLAY x 0.0001"
inline constexpr int kStandardDisplayIndexes = 8;  // also 6: x 0.00001 and 7: x 100
inline constexpr int kIncrementIndexes = 3;        // 0-2: increment 1, 2, 5

// The simulator's controls, and what only the standard dialect or a field device adds. In the
// classic dialect an index outside its range (-1: no item chosen) falls back to "DISPLAY x 0.01"
// and "1", as the simulator's encoder does. Texts are read as bytes: only their digits and blanks
// reach the frame.
struct FrameChoices {
    int display = 3;    // index as above; "DISPLAY x 0.01"
    int increment = 0;  // "1"
    bool swaParity = false;
    bool net = false, negative = false, overload = false, motion = false, autoZero = false,
         swbParity = false;
    bool printKey = false, expanded = false, swcParity = false;
    std::string weight = "000,00";
    std::string tare = "000000";
    bool checksum = false;
    Unit unit = Unit::Kg;     // standard only: the classic frame has no unit
    bool blankZeros = false;  // leading zeros of both fields sent as blanks
};

// The SWA display code of a display index: the index plus one, and in the standard dialect index
// 7 for code 0 (x 100).
int displayCode(int displayIndex);

// Classic: the simulator's frame (Monta_String), byte for byte. Standard: the same layout with
// the standard status words and checksum; autoZero sets SWB bit 6, which there means "zero not
// captured". With blankZeros the checksum is that of the frame as sent. Throws ConvertError in
// the classic dialect when the checksum is asked for and a field is blank.
std::string buildFrame(const FrameChoices& choices, Dialect dialect);

// Each six-character field between the status bytes and the CR with its leading zeros as blanks,
// all but the last digit, as indicators that blank them send it ("000120" is "   120").
void blankLeadingZeros(std::string& frame);

}  // namespace p03
