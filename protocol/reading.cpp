#include "reading.h"

#include "p03_encoder.h"
#include "p03_frame.h"
#include "receive_logic.h"

#include <cmath>
#include <cstdlib>

namespace p03 {

namespace {

// The first character is the highest bit and anything but '1' counts as 0, so "101" gives 5.
// Beyond eight characters only the last eight remain.
std::uint8_t byteOfBits(std::string_view bits)
{
    std::uint8_t value = 0;
    for (char c : bits)
        value = static_cast<std::uint8_t>((value << 1) | (c == '1' ? 1 : 0));
    return value;
}

std::string digitsOf(std::int64_t units)
{
    // The magnitude of the most negative value does not fit its own type.
    const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    return std::to_string(magnitude);
}

// The verdict on a classic frame's checksum byte, when what the reader kept tells it: the byte
// rides behind the payload when it came in the same delivery, and the reader drops it when it is
// one of the codes it strips, so then nothing can be said.
std::optional<bool> classicVerdict(const DecodedBatch& b, std::uint8_t swa, std::uint8_t swb, std::uint8_t swc)
{
    // The byte at index 15 is the checksum only behind a full payload, so a tare of any other
    // length rules out a verdict.
    if (b.Tara.size() != kFieldWidth || b.received.size() <= kPayloadLength)
        return std::nullopt;
    const auto expected = classicChecksumOfFields(swa, swb, swc, b.Peso, b.Tara);
    if (!expected || isRemovedCode(static_cast<char>(*expected)))
        return std::nullopt;
    return static_cast<std::uint8_t>(b.received[kPayloadLength]) == *expected;
}

}  // namespace

// Zeros go in front until one digit is left before the point: {7, 4} becomes "00007", then
// "0.0007". The sign is added last, so it never counts as a digit.
std::string Decimal::text(char point) const
{
    std::string digits = digitsOf(units);
    if (decimals > 0) {
        if (digits.size() <= static_cast<std::size_t>(decimals))
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, point);
    }
    return units < 0 ? "-" + digits : digits;
}

std::string Decimal::shortest() const
{
    // Works on a copy and drops only zeros behind the point: {-1500, 3} becomes {-15, 1}, and
    // {12340, 0} keeps its zero.
    Decimal d = *this;
    while (d.decimals > 0 && d.units % 10 == 0) {
        d.units /= 10;
        --d.decimals;
    }
    return d.text('.');
}

double Decimal::toDouble() const
{
    return std::strtod(text('.').c_str(), nullptr);
}

bool Decimal::sameValue(const Decimal& other) const
{
    Decimal a = *this, b = other;
    // The number with fewer decimals is scaled up, which loses nothing: 1.5 becomes {150, 2} to
    // meet 1.50. The limit keeps each multiplication by ten within 64 bits.
    while (a.decimals < b.decimals && std::llabs(a.units) < 100000000000000000LL) {
        a.units *= 10;
        ++a.decimals;
    }
    while (b.decimals < a.decimals && std::llabs(b.units) < 100000000000000000LL) {
        b.units *= 10;
        ++b.decimals;
    }
    return a.decimals == b.decimals && a.units == b.units;
}

double Decimal::minus(const Decimal& other) const
{
    return toDouble() - other.toDouble();
}

std::optional<std::uint8_t> classicChecksumOfFields(std::uint8_t swa, std::uint8_t swb, std::uint8_t swc,
                                                    std::string_view weightField, std::string_view tareField)
{
    // The exponent is 0 because the checksum adds the fields as plain integers, whatever the
    // display factor. Six digits at most also keep the casts to 32 bits lossless.
    const auto weight = fieldValue(weightField, 0);
    const auto tare = fieldValue(tareField, 0);
    if (!weight || !tare)
        return std::nullopt;
    return classicChecksum(swa, swb, swc, static_cast<std::int32_t>(weight->units),
                           static_cast<std::int32_t>(tare->units));
}

std::optional<Decimal> fieldValue(std::string_view field, int factorExponent)
{
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    // Rejects empty, all-blank and overlong fields; shorter ones pass. A blank behind a digit
    // fails in the loop below.
    if (i == field.size() || field.size() > kFieldWidth)
        return std::nullopt;
    std::int64_t count = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            return std::nullopt;
        count = count * 10 + (field[i] - '0');
    }
    // A negative exponent only sets the decimals, keeping the display's resolution: "001500" with
    // -3 is {1500, 3}. A positive one multiplies: "001234" with 1 is {12340, 0}.
    Decimal d{count, 0};
    if (factorExponent < 0) {
        d.decimals = -factorExponent;
    } else {
        for (int k = 0; k < factorExponent; ++k)
            d.units *= 10;
    }
    return d;
}

std::optional<int> factorExponent(std::string_view factorText)
{
    static constexpr std::string_view kFactors[] = {"0,00001", "0,0001", "0,001", "0,01", "0,1", "1", "10", "100"};
    for (int k = 0; k < 8; ++k) {
        // The place in the list gives the exponent: "0,01" is at index 3, so -2. The text must
        // match exactly, decimal comma included.
        if (factorText == kFactors[k])
            return k - 5;
    }
    return std::nullopt;
}

Reading makeReading(const DecodedBatch& b)
{
    Reading r;
    r.dialect = b.dialect;
    r.received = b.received;
    const std::uint8_t swa = byteOfBits(b.SWA), swb = byteOfBits(b.SWB), swc = byteOfBits(b.SWC);
    r.displayCode = swa & 7;
    r.display = b.display;
    // Any text other than "5" or "2" counts as 1.
    r.increment = b.incremento == "5" ? 5 : b.incremento == "2" ? 2 : 1;

    r.net = b.peso_liquido;
    r.negative = b.peso_negativo;
    r.overload = b.sobrecarga;
    r.motion = b.motion;
    r.printKey = b.tecla_imprimir;
    r.expanded = b.expandido;
    if (b.dialect == Dialect::Standard) {
        r.zeroNotCaptured = b.auto_zerado;
        r.unit = b.unit;
        r.checksumOk = b.checksumOk();
    } else {
        r.autoZeroed = b.auto_zerado;
        r.paridadePar = {b.swaParidadePar, b.swbParidadePar, b.swcParidadePar};
        r.checksumOk = classicVerdict(b, swa, swb, swc);
    }

    // Without a known factor the fields have no scale, so weight and tare both stay empty.
    const std::optional<int> exponent = factorExponent(b.display);
    if (exponent) {
        r.weight = fieldValue(b.Peso, *exponent);
        // The field itself holds no sign, so the flag is applied here, to the weight and not to
        // the tare.
        if (r.weight && r.negative)
            r.weight->units = -r.weight->units;
        r.tare = fieldValue(b.Tara, *exponent);
    }
    r.error = b.error;
    return r;
}

}  // namespace p03
