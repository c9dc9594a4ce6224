#include "weight_format.h"

#include "p03_errors.h"

#include <string_view>

namespace p03 {

namespace {

constexpr int kSignificantDigits = 15;
// Beyond the range of the 80-bit floating point the original reading used.
constexpr int kExponentLimit = 4900;

// value = (-1 if negative) * digits * 10^exponent. Normalised, the digits have no zero at either
// end, and zero has no digits and no sign.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

void normalise(Decimal& d)
{
    std::string& digits = d.digits;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++d.exponent;
    }
    if (digits.empty()) {
        d = Decimal{};
        return;
    }
    if (digits.front() == '0')
        digits.erase(0, digits.find_first_not_of('0'));
}

// Reads text as a floating point reading takes it: blanks around the number, an optional sign,
// digits with at most one separator, and an optional exponent. Anything else is not a number.
// The result is normalised.
bool readDecimal(std::string_view text, std::string_view separator, Decimal& d)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool anyDigit = false;
    // Leading zeros are not kept: they would only be cut off again.
    const auto readDigits = [&](int exponentStep) {
        for (; i < n && isDigit(text[i]); ++i) {
            if (!d.digits.empty() || text[i] != '0')
                d.digits.push_back(text[i]);
            d.exponent += exponentStep;
            anyDigit = true;
        }
    };
    while (i < n && text[i] == ' ')
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        d.negative = text[i++] == '-';
    readDigits(0);
    if (!separator.empty() && text.substr(i).starts_with(separator)) {
        i += separator.size();
        readDigits(-1);
    }
    if (!anyDigit)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        if (i == n || !isDigit(text[i]))
            return false;
        int e = 0;
        for (; i < n && isDigit(text[i]); ++i) {
            e = e * 10 + (text[i] - '0');
            if (e > kExponentLimit)
                return false;
        }
        d.exponent += negativeExponent ? -e : e;
    }
    while (i < n && text[i] == ' ')
        ++i;
    if (i != n)
        return false;
    normalise(d);
    return true;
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

// Rounds half up to at most 15 significant digits; the result stays normalised.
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

// General format of a normalised value: fixed notation unless more than 15 digits stand before
// the separator or the value is below 0.0001; no thousands separators and no superfluous zeros.
std::string formatGeneral(const Decimal& d, std::string_view separator, Notation notation)
{
    if (d.digits.empty())
        return "0";
    const int n = static_cast<int>(d.digits.size());
    const int pointPos = n + d.exponent;  // digits before the separator
    std::string out;
    if (d.negative)
        out += '-';
    if (pointPos > kSignificantDigits || (pointPos < -3 && notation == Notation::General)) {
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
                         const std::string& decimalSeparator, Notation notation)
{
    Decimal weight, factor;
    if (!readDecimal(Peso, decimalSeparator, weight))
        throw ConvertError(notValidFloat(Peso));
    if (!readDecimal(display, ",", factor))
        throw ConvertError(notValidFloat(display));

    Decimal product;
    product.exponent = weight.exponent + factor.exponent;
    // Every factor the reader shows is a power of ten: multiplying by it only moves the point.
    if (factor.digits == "1") {
        product.digits = std::move(weight.digits);
    } else {
        product.digits = multiplyDigits(weight.digits, factor.digits);
        normalise(product);
    }
    product.negative = !product.digits.empty() && weight.negative != factor.negative;
    roundToSignificant(product);
    return formatGeneral(product, decimalSeparator, notation);
}

std::string formattedWeight(Dialect dialect, const std::string& Peso, const std::string& display, bool negative,
                            const std::string& decimalSeparator)
{
    if (dialect == Dialect::Classic)
        return formatWeight(Peso, display, decimalSeparator);
    std::string weight = formatWeight(Peso, display, decimalSeparator, Notation::Fixed);
    if (negative && weight != "0" && weight.front() != '-')
        weight.insert(0, 1, '-');
    return weight;
}

}  // namespace p03
