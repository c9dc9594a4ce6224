#pragma once

#include "p03_dialect.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p03 {

struct DecodedBatch;

// An exact decimal number: a count of units of 10^-decimals with its sign, so that a weight keeps
// the resolution its display had ("-1.500" is {-1500, 3}) and is never rounded through binary.
struct Decimal {
    std::int64_t units = 0;
    int decimals = 0;

    // Every decimal the display has: "-1.500", "12340", "0.0007".
    std::string text(char point = '.') const;
    // The shortest writing of the same number, as JSON and CSV want it: "-1.5", "12340", "0".
    std::string shortest() const;
    double toDouble() const;
    // Equal as numbers, whatever the decimals: 1.50 and 1.5 are the same weight.
    bool sameValue(const Decimal& other) const;
    // This minus `other`, as a number (for deadbands and the like).
    double minus(const Decimal& other) const;

    bool operator==(const Decimal&) const = default;
};

// A six-character field of a frame (digits, leading blanks allowed) read as a count of display
// units, scaled by the power of ten of the display's factor. Nothing when it is not such a field.
std::optional<Decimal> fieldValue(std::string_view field, int factorExponent);

// The classic checksum a frame with these status bytes and these weight and tare fields (as
// received) carries; nothing when a field is no number.
std::optional<std::uint8_t> classicChecksumOfFields(std::uint8_t swa, std::uint8_t swb, std::uint8_t swc,
                                                    std::string_view weightField, std::string_view tareField);

// The power of ten of a factor text the readers show ("100" is 2, "0,01" is -2); nothing for a
// text that is no such factor.
std::optional<int> factorExponent(std::string_view factorText);

// What one frame said, in the terms a program wants: numbers with their sign and resolution,
// flags by name, the unit, the checksum's verdict. Every output beyond the reader's own listing
// is made from this.
struct Reading {
    Dialect dialect = Dialect::Classic;
    std::string received;  // the bytes of the batch as the reader kept them

    // The digits of the weight field as the display scales them, the negative flag applied;
    // nothing when the field is no number. Of an overload this is whatever the indicator put
    // there (999999 and the like), never a load: value() is the weight as a measurement.
    std::optional<Decimal> weight;
    std::optional<Decimal> tare;    // nothing for a frame without tare, or a tare that is no number
    std::optional<Unit> unit;       // the standard frame's; the classic frame has none
    int displayCode = 0;            // SWA bits 0-2 as received
    std::string display;            // the factor as the reader shows it ("0,01")
    int increment = 1;              // 1, 2 or 5

    bool net = false, negative = false, overload = false, motion = false;
    bool autoZeroed = false;       // classic SWB bit 6
    bool zeroNotCaptured = false;  // standard SWB bit 6
    bool printKey = false, expanded = false;
    // The classic frame's three "Paridade Par" flags, bit 7 of SWA, SWB and SWC.
    std::array<bool, 3> paridadePar{};

    // True or false when the frame's checksum byte was read, nothing when there was none (or, in
    // the classic dialect, when it cannot be told from what the reader kept).
    std::optional<bool> checksumOk;
    // The reader's message when the weight could not be read.
    std::optional<std::string> error;
    // When the frame's last byte was read; filled in by whoever reads a port.
    std::optional<std::chrono::system_clock::time_point> time;

    // The weight on the scale, for every output that stands for a load: nothing for an overload
    // (out of range, over or under) and for a field that is no number.
    std::optional<Decimal> value() const { return overload ? std::nullopt : weight; }
    // A weight one may take: still, and a measurement at all.
    bool stable() const { return !motion && value().has_value(); }
};

// The reading of a decoded batch of either dialect.
Reading makeReading(const DecodedBatch& batch);

}  // namespace p03
