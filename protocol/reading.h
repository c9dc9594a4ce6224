#pragma once

#include "frame_builder.h"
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
// flags by name, the unit, the checksum's verdict; and the frame's fields as they came, so that a
// record of a reading says everything the reader's listing does. Every output beyond the reader's
// own listing is made from this (reading_record.h writes its records).
struct Reading {
    Dialect dialect = Dialect::Classic;
    std::string received;  // the bytes of the batch as the reader kept them
    // The frame's bytes as they came, STX through CR and its checksum byte when it had one
    // (DecodedBatch::frame): what a record that proves a weighing keeps. Empty when the reader
    // could not tell them.
    std::string frame;

    // As they came: the three status bytes (bit 7 included), the weight and tare fields (the
    // standard reader's through their low 7 bits; the tare empty in a frame without one), and the
    // weight as the reader formats it with its separator (nothing when it could not be read).
    std::array<std::uint8_t, 3> status{};
    std::string weightField, tareField;
    std::optional<std::string> weightFormatted;

    // The digits of the weight field as the display scales them, the negative flag applied;
    // nothing when the field is no number. Of an overload this is whatever the indicator put
    // there (999999 and the like), never a load: value() is the weight as a measurement.
    std::optional<Decimal> weight;
    std::optional<Decimal> tare;    // nothing for a frame without tare, or a tare that is no number
    // The standard frame's; the classic frame names none, so whoever knows the indicator's sets it.
    std::optional<Unit> unit;
    int displayCode = 0;            // SWA bits 0-2 as received
    std::string display;            // the factor as the reader shows it ("0,01")
    int increment = 1;              // 1, 2 or 5

    bool net = false, negative = false, overload = false, motion = false;
    bool autoZeroed = false;       // classic SWB bit 6
    bool zeroNotCaptured = false;  // standard SWB bit 6
    bool printKey = false, expanded = false;
    // The classic frame's three "Paridade Par" flags, bit 7 of SWA, SWB and SWC. A standard frame
    // has none: its bit 7 is the line's parity, if anything.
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
// The same into a reading kept for the next batch too, so that a stream of frames reuses its texts.
void makeReading(const DecodedBatch& batch, Reading& out);

// What a reader of the dialect makes of a frame that buildFrame made of these choices, told by the
// one who built it instead of read back: the flags, display and unit are the choices' (a classic
// frame's unit as a reader that knows the indicator sets it), weight and tare the builder's own
// numbers (the weight with its sign), the status bytes and fields those of the frame as they
// stand. separator is the formatted weight's.
Reading readingOfBuilt(const FrameChoices& choices, Dialect dialect, const std::string& frame, const Decimal& weight,
                       const Decimal& tare, const std::string& separator);

}  // namespace p03
