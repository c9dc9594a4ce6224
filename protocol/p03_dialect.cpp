/*
 * Holds the standard dialect's status words and the checksums of both dialects, with the lookups
 * between units, their names and their codes. The standard SWB and SWC are made from the classic
 * builders' flags by exchanging the fixed bits, while the standard SWA is put together from its
 * codes directly. All functions are free of state. A unit is spread over two bytes, so standardSWB
 * and standardSWC must be given the same one for unitOf to recover it.
 */
#include "p03_dialect.h"

#include "p03_encoder.h"
#include "p03_frame.h"

#include <algorithm>
#include <iterator>

namespace p03 {

namespace {

// SWC unit codes, and which SWB bit 4 goes with each (kg and lb share code 0).
constexpr std::uint8_t kUnitCodeG = 1;
constexpr std::uint8_t kUnitCodeT = 2;
constexpr std::uint8_t kUnitCodeOz = 3;

// Kg and Lb both give 0 and are told apart only by the kilogram bit that standardSWB sets.
std::uint8_t unitCode(Unit unit)
{
    switch (unit) {
    case Unit::G: return kUnitCodeG;
    case Unit::T: return kUnitCodeT;
    case Unit::Oz: return kUnitCodeOz;
    case Unit::Kg:
    case Unit::Lb: break;
    }
    return 0;
}

bool kilogramFamily(Unit unit)
{
    return unit == Unit::Kg || unit == Unit::G || unit == Unit::T;
}

template <typename Names>
std::optional<int> indexOf(const Names& names, std::string_view name)
{
    // Compares the characters, not the pointers, and is case sensitive: "KG" is not found.
    const auto found = std::find(std::begin(names), std::end(names), name);
    if (found == std::end(names))
        return std::nullopt;
    return static_cast<int>(found - std::begin(names));
}

}  // namespace

// The index found is cast straight to the enumerator, so kDialectNames must stay in the order of
// Dialect; the unit names depend on the order of Unit in the same way.
std::optional<Dialect> dialectNamed(std::string_view name)
{
    const auto i = indexOf(kDialectNames, name);
    return i ? std::optional<Dialect>(static_cast<Dialect>(*i)) : std::nullopt;
}

std::optional<Unit> unitNamed(std::string_view name)
{
    const auto i = indexOf(kUnitNames, name);
    return i ? std::optional<Unit>(static_cast<Unit>(*i)) : std::nullopt;
}

const char* unitName(Unit unit)
{
    return kUnitNames[static_cast<int>(unit)];
}

std::optional<Unit> unitOf(std::uint8_t swb, std::uint8_t swc)
{
    // The kilogram bit decides only for code 0; for g, t and oz it is not looked at.
    switch (swc & kSwcUnitMask) {
    case 0: return (swb & kSwbKilogram) ? Unit::Kg : Unit::Lb;
    case kUnitCodeG: return Unit::G;
    case kUnitCodeT: return Unit::T;
    case kUnitCodeOz: return Unit::Oz;
    default: return std::nullopt;
    }
}

std::string standardDisplay(int code)
{
    static const char* const factors[] = {"100", "10", "1", "0,1", "0,01", "0,001", "0,0001", "0,00001"};
    // The mask keeps the index inside the table: a code of 9 is read as 1 and gives "10".
    return factors[code & 7];
}

std::uint8_t standardSWA(int displayCode, int incrementCode, bool bit7)
{
    // Codes outside their ranges are cut to their low bits rather than refused. Display code 4 and
    // increment code 1 give 4 + 8, and the fixed bit 32 makes 44.
    std::uint8_t swa = static_cast<std::uint8_t>((displayCode & 7) | ((incrementCode & 3) << kSwaIncrementShift));
    swa |= kStandardFixedBit;
    if (bit7)
        swa |= kParidadeParBit;
    return swa;
}

// The words differ from the classic ones in their fixed bits alone.
std::uint8_t standardSWB(bool net, bool negative, bool outOfRange, bool motion, Unit unit,
                         bool zeroNotCaptured, bool bit7)
{
    static_assert(kSwbZeroNotCaptured == kSwbAutoZerado);
    // The classic fixed bits are removed so that bit 4 reflects the unit alone. Passing
    // zeroNotCaptured in the auto_zerado place works because both use the same bit, which the
    // assertion holds to.
    const std::uint8_t flags = Monta_SWB(net, negative, outOfRange, motion, zeroNotCaptured, bit7) & ~kSwbFixedBits;
    return static_cast<std::uint8_t>(flags | kStandardFixedBit | (kilogramFamily(unit) ? kSwbKilogram : 0));
}

std::uint8_t standardSWC(Unit unit, bool printKey, bool expanded, bool bit7)
{
    const std::uint8_t flags = Monta_SWC(printKey, expanded, bit7) & ~kSwcFixedBits;
    return static_cast<std::uint8_t>(flags | kStandardFixedBit | unitCode(unit));
}

std::uint8_t classicChecksum(std::uint8_t swa, std::uint8_t swb, std::uint8_t swc, std::int32_t weight,
                             std::int32_t tare)
{
    // The first term is widened to 64 bits, so the whole sum is, and two large 32-bit fields
    // cannot overflow it.
    const std::int64_t sum = std::int64_t(swa) + swb + swc + weight + tare + kChecksumBias;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::uint8_t standardChecksum(std::string_view stxToCr)
{
    unsigned sum = 0;
    for (char c : stxToCr)
        sum += static_cast<unsigned char>(c) & kSevenBits;
    // The unsigned subtraction may wrap, which leaves the low seven bits right. A sum of 300 gives
    // 84, and 384 is three times 128.
    return static_cast<std::uint8_t>((0u - sum) & kSevenBits);
}

}  // namespace p03
