#include "weight_format.h"

#include "p03_errors.h"

#include <cstdlib>
#include <optional>

namespace p03 {

namespace {

// value = (-1 if negative) * digits * 10^exponent; digits are decimal characters.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

constexpr int kSignificantDigits = 15;
// Beyond the range of the 80-bit floating point the original reading used.
constexpr int kExponentLimit = 4900;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Blanks around the number, an optional sign, digits with at most one separator, and an optional
// exponent: the forms a floating point reading accepts. Anything else is not a number.
std::optional<Decimal> parseDecimal(const std::string& text, const std::string& separator)
{
    Decimal d;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        d.negative = text[i] == '-';
        ++i;
    }
    bool anyDigit = false;
    while (i < n && isDigit(text[i])) {
        d.digits.push_back(text[i++]);
        anyDigit = true;
    }
    if (!separator.empty() && text.compare(i, separator.size(), separator) == 0) {
        i += separator.size();
        while (i < n && isDigit(text[i])) {
            d.digits.push_back(text[i++]);
            --d.exponent;
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        if (i == n || !isDigit(text[i]))
            return std::nullopt;
        long e = 0;
        while (i < n && isDigit(text[i])) {
            e = e * 10 + (text[i++] - '0');
            if (e > kExponentLimit)
                return std::nullopt;
        }
        d.exponent += negativeExponent ? -static_cast<int>(e) : static_cast<int>(e);
    }
    while (i < n && text[i] == ' ')
        ++i;
    if (i != n)
        return std::nullopt;
    return d;
}

// Schoolbook product of two digit strings.
std::string multiplyDigits(const std::string& a, const std::string& b)
{
    std::string result(a.size() + b.size(), '0');
    for (std::size_t i = a.size(); i-- > 0;) {
        int carry = 0;
        for (std::size_t j = b.size(); j-- > 0;) {
            const int sum = (result[i + j + 1] - '0') + (a[i] - '0') * (b[j] - '0') + carry;
            result[i + j + 1] = static_cast<char>('0' + sum % 10);
            carry = sum / 10;
        }
        result[i] = static_cast<char>(result[i] - '0' + carry + '0');
    }
    return result;
}

// Leading and trailing zeros removed, so that digits.front() is the most significant digit.
void normalise(Decimal& d)
{
    const auto first = d.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        d = Decimal{};
        return;
    }
    d.digits.erase(0, first);
    const auto last = d.digits.find_last_not_of('0');
    d.exponent += static_cast<int>(d.digits.size() - 1 - last);
    d.digits.erase(last + 1);
}

void roundToSignificant(Decimal& d)
{
    if (static_cast<int>(d.digits.size()) <= kSignificantDigits)
        return;
    const bool up = d.digits[kSignificantDigits] >= '5';
    d.exponent += static_cast<int>(d.digits.size()) - kSignificantDigits;
    d.digits.erase(kSignificantDigits);
    if (up) {
        int i = kSignificantDigits - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i < 0)
            d.digits.insert(d.digits.begin(), '1');
        else
            ++d.digits[i];
    }
    normalise(d);
}

// General format: fixed notation unless more than 15 digits stand before the separator or the
// value is below 0.0001; no thousands separators and no superfluous zeros.
std::string formatGeneral(Decimal d, const std::string& separator)
{
    normalise(d);
    if (d.digits.empty())
        return "0";
    roundToSignificant(d);
    const int n = static_cast<int>(d.digits.size());
    const int pointPos = n + d.exponent;  // digits before the separator
    std::string out;
    out.reserve(static_cast<std::size_t>(n) + separator.size() + 8);
    if (d.negative)
        out += '-';
    if (pointPos > kSignificantDigits || pointPos < -3) {
        out += d.digits[0];
        if (n > 1)
            out.append(separator).append(d.digits, 1);
        out.append("E").append(std::to_string(pointPos - 1));
    } else if (pointPos <= 0) {
        out.append("0").append(separator).append(static_cast<std::size_t>(-pointPos), '0').append(d.digits);
    } else if (pointPos >= n) {
        out.append(d.digits).append(static_cast<std::size_t>(pointPos - n), '0');
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(pointPos))
            .append(separator)
            .append(d.digits, static_cast<std::size_t>(pointPos));
    }
    return out;
}

}  // namespace

std::string formatWeight(const std::string& Peso, const std::string& display,
                         const std::string& decimalSeparator)
{
    const auto weight = parseDecimal(Peso, decimalSeparator);
    if (!weight)
        throw ConvertError(notValidFloat(Peso));
    const auto factor = parseDecimal(display, ",");
    if (!factor)
        throw ConvertError(notValidFloat(display));

    Decimal product;
    product.negative = weight->negative != factor->negative;
    product.exponent = weight->exponent + factor->exponent;
    // The factors below ten are written as 0,0...01: multiplying by them only moves the point.
    const auto& f = factor->digits;
    if (f.back() == '1' && f.find_first_not_of('0') == f.size() - 1)
        product.digits = weight->digits;
    else
        product.digits = multiplyDigits(weight->digits, f);
    return formatGeneral(product, decimalSeparator);
}

}  // namespace p03
