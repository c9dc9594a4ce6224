#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The two ways of writing and reading the frame's status words and checksum.
//
// Classic: the frames the simulator writes and the reader reads (p03_encoder.h, receive_logic.h).
// Standard: as indicators in the field document the frame: fixed bits of their own, a unit in SWB
// bit 4 and SWC bits 0-2, "zero not captured" in SWB bit 6, display codes 0 and 7 in use, bit 7 of
// every byte free (the parity bit on a 7-bit line), and a 7-bit checksum that brings the 7-bit sum
// of the whole frame to zero.
namespace p03 {

enum class Dialect { Classic, Standard };

inline constexpr const char* kDialectNames[] = {"classic", "standard"};
std::optional<Dialect> dialectNamed(std::string_view name);

// Every standard byte is read through this mask: bit 7 carries nothing.
inline constexpr std::uint8_t kSevenBits = 0x7F;

// Fixed bits of the standard status words: bit 5 always set, bit 6 clear in SWA and SWC.
inline constexpr std::uint8_t kStandardFixedBit = 0x20;
// A status byte always has bit 5 set; STX and CR never do. It tells a checksum byte of 2 from
// the next frame's STX.
inline constexpr bool hasStatusBit(char c)
{
    return (static_cast<unsigned char>(c) & kStandardFixedBit) != 0;
}

// SWB bit 4: the unit is of the kilogram family (kg, g, t) rather than the pound family (lb, oz).
inline constexpr std::uint8_t kSwbKilogram = 0x10;
// SWB bit 6: the zero has not been captured since power-up.
inline constexpr std::uint8_t kSwbZeroNotCaptured = 0x40;
// SWC bits 0-2: the unit code.
inline constexpr std::uint8_t kSwcUnitMask = 0x07;

enum class Unit { Kg, Lb, G, T, Oz };
inline constexpr const char* kUnitNames[] = {"kg", "lb", "g", "t", "oz"};
std::optional<Unit> unitNamed(std::string_view name);
const char* unitName(Unit unit);
// The unit the two status bytes give; nothing for SWC unit codes 4-7, which have no unit.
std::optional<Unit> unitOf(std::uint8_t swb, std::uint8_t swc);

// Display codes 0 to 7 as the standard reader shows their factor, written with a comma as the
// classic reader writes its own: "100" (two dummy zeros) .. "0,00001".
std::string standardDisplay(int code);

// Status bytes. displayCode 0-7 and incrementCode 1-3 as they go into SWA bits 0-2 and 3-4;
// bit7 sets bit 7 of the byte, which a reader ignores (it is a flag of the classic frame).
std::uint8_t standardSWA(int displayCode, int incrementCode, bool bit7);
std::uint8_t standardSWB(bool net, bool negative, bool outOfRange, bool motion, Unit unit,
                         bool zeroNotCaptured, bool bit7);
std::uint8_t standardSWC(Unit unit, bool printKey, bool expanded, bool bit7);

// The classic frame's checksum: the low byte of the three status bytes, the weight and the tare
// fields read as decimal numbers (not their digit characters), and 17. The worked frame:
// 44 + 49 + 96 + 1234 + 0 + 17 = 1440, whose low byte is 160. It may take any value, 2 and 13 too.
std::uint8_t classicChecksum(std::uint8_t swa, std::uint8_t swb, std::uint8_t swc, std::int32_t weight,
                             std::int32_t tare);

// The checksum of the bytes from STX to CR: the two's complement of the sum of their low 7 bits,
// kept to 7 bits, so that the 7-bit sum of the whole frame is 0. It may be 2 (STX) or 13 (CR).
std::uint8_t standardChecksum(std::string_view stxToCr);

}  // namespace p03
