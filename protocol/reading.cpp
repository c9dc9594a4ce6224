#include "reading.h"

#include "p03_decoder.h"
#include "p03_encoder.h"
#include "p03_frame.h"
#include "receive_logic.h"
#include "weight_format.h"

#include <cmath>
#include <cstdlib>

namespace p03 {

namespace {

std::string digitsOf(std::int64_t units)
{
    // The magnitude of the most negative value does not fit its own type.
    const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    return std::to_string(magnitude);
}

// The verdict on a classic frame's checksum byte, when what the reader kept tells it: the byte
// rides behind the payload when it came in the same delivery, and the reader drops it when it is
// one of the codes it strips, so then nothing can be said. weight and tare: the fields' counts.
std::optional<bool> classicVerdict(const DecodedBatch& b, const std::optional<Decimal>& weight,
                                   const std::optional<Decimal>& tare)
{
    if (b.Tara.size() != kFieldWidth || b.received.size() <= kPayloadLength || !weight || !tare)
        return std::nullopt;
    const std::uint8_t expected = classicChecksum(b.status[0], b.status[1], b.status[2],
                                                  static_cast<std::int32_t>(weight->units),
                                                  static_cast<std::int32_t>(tare->units));
    if (isRemovedCode(static_cast<char>(expected)))
        return std::nullopt;
    return static_cast<std::uint8_t>(b.received[kPayloadLength]) == expected;
}

// A field's count of display units in the unit: 10^exponent each.
Decimal scaled(Decimal count, int exponent)
{
    if (exponent < 0) {
        count.decimals = -exponent;
    } else {
        for (int k = 0; k < exponent; ++k)
            count.units *= 10;
    }
    return count;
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
    if (i == field.size() || field.size() > kFieldWidth)
        return std::nullopt;
    std::int64_t count = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            return std::nullopt;
        count = count * 10 + (field[i] - '0');
    }
    return scaled(Decimal{count, 0}, factorExponent);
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

Reading makeReading(const DecodedBatch& batch)
{
    Reading r;
    makeReading(batch, r);
    return r;
}

void makeReading(const DecodedBatch& b, Reading& r)
{
    r.dialect = b.dialect;
    r.received = b.received;
    r.frame = b.frame;
    r.status = b.status;
    r.weightField = b.Peso;
    r.tareField = b.Tara;
    if (b.pesoFormatado)
        r.weightFormatted = *b.pesoFormatado;
    else
        r.weightFormatted.reset();
    r.displayCode = b.status[0] & 7;
    r.display = b.display;
    // SWA bits 3-4: 2 is x2, 3 is x5; 1, and the 0 no scale should send, are x1.
    const int incrementCode = (b.status[0] >> kSwaIncrementShift) & 3;
    r.increment = incrementCode == 3 ? 5 : incrementCode == 2 ? 2 : 1;

    r.net = b.peso_liquido;
    r.negative = b.peso_negativo;
    r.overload = b.sobrecarga;
    r.motion = b.motion;
    r.printKey = b.tecla_imprimir;
    r.expanded = b.expandido;
    if (b.dialect == Dialect::Standard) {
        r.autoZeroed = false;
        r.zeroNotCaptured = b.auto_zerado;
        r.paridadePar = {};
        r.unit = b.unit;
        r.checksumOk = b.checksumOk();
    } else {
        r.autoZeroed = b.auto_zerado;
        r.zeroNotCaptured = false;
        r.paridadePar = {b.swaParidadePar, b.swbParidadePar, b.swcParidadePar};
        r.unit.reset();
    }

    // The fields' counts once, for the numbers and the classic verdict alike.
    const std::optional<Decimal> weightCount = fieldValue(b.Peso, 0), tareCount = fieldValue(b.Tara, 0);
    if (b.dialect == Dialect::Classic)
        r.checksumOk = classicVerdict(b, weightCount, tareCount);
    r.weight.reset();
    r.tare.reset();
    if (const std::optional<int> exponent = factorExponent(b.display)) {
        if (weightCount) {
            r.weight = scaled(*weightCount, *exponent);
            if (r.negative)
                r.weight->units = -r.weight->units;
        }
        if (tareCount)
            r.tare = scaled(*tareCount, *exponent);
    }
    if (b.error)
        r.error = *b.error;
    else
        r.error.reset();
    r.time.reset();
}

Reading readingOfBuilt(const FrameChoices& c, Dialect dialect, const std::string& frame, const Decimal& weight,
                       const Decimal& tare, const std::string& separator)
{
    Reading r;
    r.dialect = dialect;
    // The reader of the classic dialect keeps every byte but the codes it strips (STX and CR among
    // them); the standard one keeps the frame whole.
    r.received = dialect == Dialect::Classic ? Remove_Invalidos(frame) : frame;
    r.frame = frame;
    for (std::size_t i = 0; i < kStatusCount; ++i)
        r.status[i] = static_cast<std::uint8_t>(frame[kSwaPos + i]);
    const std::size_t cr = frame.find(CR, kPesoPos);
    const std::string fields = frame.substr(kPesoPos, cr == std::string::npos ? std::string::npos : cr - kPesoPos);
    r.weightField = fields.substr(0, kFieldWidth);
    r.tareField = fields.size() > kFieldWidth ? fields.substr(kFieldWidth, kFieldWidth) : std::string();

    r.displayCode = r.status[0] & 7;
    // The classic reader knows codes 1 to 6 (the same factors) and shows the others as 0,01.
    r.display = dialect == Dialect::Standard || (r.displayCode >= 1 && r.displayCode <= 6) ? standardDisplay(r.displayCode)
                                                                                           : std::string("0,01");
    static constexpr int kIncrements[] = {1, 2, 5};
    r.increment = c.increment >= 0 && c.increment < kIncrementIndexes ? kIncrements[c.increment] : 1;
    r.net = c.net;
    r.negative = c.negative;
    r.overload = c.overload;
    r.motion = c.motion;
    r.printKey = c.printKey;
    r.expanded = c.expanded;
    // A classic frame names no unit, but its builder knows the one it is set to.
    r.unit = c.unit;
    if (dialect == Dialect::Standard) {
        r.zeroNotCaptured = c.autoZero;
    } else {
        r.autoZeroed = c.autoZero;
        r.paridadePar = {c.swaParity, c.swbParity, c.swcParity};
    }
    r.weight = weight;
    r.tare = tare;
    r.weightFormatted = formattedWeight(dialect, r.weightField, r.display, r.negative, separator);
    // A checksum built is a right one; the classic reader cannot tell one that is a code it strips.
    if (c.checksum && cr != std::string::npos && cr + 1 < frame.size())
        r.checksumOk = dialect == Dialect::Standard || !isRemovedCode(frame[cr + 1]) ? std::optional<bool>(true)
                                                                                     : std::nullopt;
    return r;
}

}  // namespace p03
