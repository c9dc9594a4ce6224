/*
 * Turns line settings into text and back; a framing name is checked against the offered list
 * first, so its characters can then be read by position without further checks.
 */
#include "p03_frame.h"

#include <algorithm>
#include <cctype>

namespace p03 {

namespace {

char parityLetter(LineParity parity)
{
    return parity == LineParity::Even ? 'E' : parity == LineParity::Odd ? 'O' : 'N';
}

}  // namespace

std::string LineSettings::framingName() const
{
    return std::to_string(dataBits) + parityLetter(parity) + std::to_string(stopBits);
}

std::optional<LineSettings> withFraming(LineSettings line, std::string_view name)
{
    std::string upper(name);
    // The lambda takes unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto offered = std::find(std::begin(kFramingNames), std::end(kFramingNames), upper);
    if (offered == std::end(kFramingNames))
        return std::nullopt;
    // Each offered name is digit, letter, digit: "7O1" gives 7 data bits, odd parity and 1 stop
    // bit. The caller's rate and flow stay untouched.
    line.dataBits = upper[0] - '0';
    line.parity = upper[1] == 'E' ? LineParity::Even : upper[1] == 'O' ? LineParity::Odd : LineParity::None;
    line.stopBits = upper[2] - '0';
    return line;
}

bool isOfferedBaudRate(int baud)
{
    return std::find(std::begin(kBaudRates), std::end(kBaudRates), baud) != std::end(kBaudRates);
}

std::string lineSettingsText(const LineSettings& line)
{
    const char* parity = line.parity == LineParity::Even ? "even" : line.parity == LineParity::Odd ? "odd" : "no";
    return std::to_string(line.baudRate) + " baud, " + std::to_string(line.dataBits) + " data bits, " + parity
           + " parity, " + std::to_string(line.stopBits) + " stop bits";
}

}  // namespace p03
