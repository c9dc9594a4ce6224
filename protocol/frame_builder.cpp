#include "frame_builder.h"

#include "p03_encoder.h"
#include "p03_frame.h"

namespace p03 {

namespace {

constexpr std::size_t kFirstFieldPos = 1 + kStatusCount;  // right behind STX and the status bytes
constexpr int kCodeOfLastStandardIndex = 0;              // index 7: x 100, two dummy zeros

// The encoder's own index type; an index it cannot hold still reaches it as one out of range.
std::uint8_t encoderIndex(int index)
{
    constexpr int kOutOfRange = 0xFF;
    return static_cast<std::uint8_t>(index < 0 || index > kOutOfRange ? kOutOfRange : index);
}

}  // namespace

int displayCode(int displayIndex)
{
    return displayIndex == kStandardDisplayIndexes - 1 ? kCodeOfLastStandardIndex : displayIndex + 1;
}

std::string buildFrame(const FrameChoices& c, Dialect dialect)
{
    std::string frame;
    if (dialect == Dialect::Classic) {
        Monta_String(Monta_SWA(encoderIndex(c.display), encoderIndex(c.increment), c.swaParity),
                     Monta_SWB(c.net, c.negative, c.overload, c.motion, c.autoZero, c.swbParity),
                     Monta_SWC(c.printKey, c.expanded, c.swcParity), c.weight, c.tare, c.checksum, frame);
        // The classic checksum sums the fields' values, which blanks in front do not change.
        if (c.blankZeros)
            blankLeadingZeros(frame);
        return frame;
    }
    Monta_String(standardSWA(displayCode(c.display), c.increment + 1, c.swaParity),
                 standardSWB(c.net, c.negative, c.overload, c.motion, c.unit, c.autoZero, c.swbParity),
                 standardSWC(c.unit, c.printKey, c.expanded, c.swcParity), c.weight, c.tare, false, frame);
    if (c.blankZeros)
        blankLeadingZeros(frame);
    if (c.checksum)
        frame.push_back(static_cast<char>(standardChecksum(frame)));
    return frame;
}

void blankLeadingZeros(std::string& frame)
{
    // Status bytes have bit 5 set and digits are no CR: the first CR behind them ends the fields.
    const std::size_t cr = frame.find(CR, kFirstFieldPos);
    if (cr == std::string::npos)
        return;
    for (std::size_t field = kFirstFieldPos; field + kFieldWidth <= cr; field += kFieldWidth) {
        for (std::size_t i = field; i + 1 < field + kFieldWidth && frame[i] == '0'; ++i)
            frame[i] = ' ';
    }
}

}  // namespace p03
