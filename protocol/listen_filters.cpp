/*
 * Reads a deadband from text and decides whether a reading differs enough from an earlier one to
 * be worth printing. Weights and deadband are compared as whole numbers brought to the same
 * decimals, so no binary rounding blurs the limit. RecordFilter passes the last reading printed,
 * not the last received, so a slow drift adds up until it reaches the deadband.
 */
#include "listen_filters.h"

#include <algorithm>

namespace p03 {

namespace {

constexpr int kDeadbandDecimals = 6;
constexpr int kDeadbandIntegerDigits = 7;

// a and b brought to the same number of decimals; weights have at most five and a deadband six,
// so nothing here comes near the limits of 64 bits.
std::int64_t scaled(const Decimal& d, int decimals)
{
    std::int64_t units = d.units;
    for (int k = d.decimals; k < decimals; ++k)
        units *= 10;
    return units;
}

bool withinDeadband(const Decimal& a, const Decimal& b, const Decimal& deadband)
{
    // With 1.00, 1.05 and a deadband of 0.05 this compares 5 with 5, which is not smaller, so a
    // step of exactly the deadband is a change.
    const int decimals = std::max({a.decimals, b.decimals, deadband.decimals, 0});
    std::int64_t difference = scaled(a, decimals) - scaled(b, decimals);
    if (difference < 0)
        difference = -difference;
    // Equal weights need their own test: with a deadband of 0 nothing is smaller, and every frame
    // would pass for a change.
    return difference == 0 || difference < scaled(deadband, decimals);
}

bool sameNumber(const std::optional<Decimal>& a, const std::optional<Decimal>& b)
{
    return a.has_value() == b.has_value() && (!a || a->sameValue(*b));
}

}  // namespace

std::optional<Decimal> parseDeadband(std::string_view text)
{
    Decimal d;
    int integerDigits = 0;
    bool point = false, digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
            if (point)
                ++d.decimals;
            else if (integerDigits > 0 || c != '0')  // leading zeros say nothing
                ++integerDigits;
            // Refused before the digit is added: 20 digits would overflow the count.
            if (d.decimals > kDeadbandDecimals || integerDigits > kDeadbandIntegerDigits)
                return std::nullopt;
            d.units = d.units * 10 + (c - '0');
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // A lone point or an empty text is refused, while "5." and ",5" pass with the digits they
    // have.
    if (!digits)
        return std::nullopt;
    return d;
}

bool isChange(const Reading& r, const Reading& last, const Decimal& deadband)
{
    const auto value = r.value(), lastValue = last.value();
    if (value.has_value() != lastValue.has_value())
        return true;
    if (value && !withinDeadband(*value, *lastValue, deadband))
        return true;
    // The deadband covers the weight alone; a tare that changes by any amount is a change.
    return r.net != last.net || r.negative != last.negative || r.overload != last.overload || r.motion != last.motion
           || r.autoZeroed != last.autoZeroed || r.zeroNotCaptured != last.zeroNotCaptured
           || r.printKey != last.printKey || r.expanded != last.expanded || r.paridadePar != last.paridadePar
           || r.unit != last.unit || !sameNumber(r.tare, last.tare) || r.error != last.error;
}

}  // namespace p03
