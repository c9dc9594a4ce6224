#include "p03_frame.h"

namespace p03 {

std::string lineSettingsText()
{
    const char* parity = kParity == LineParity::Even ? "even" : kParity == LineParity::Odd ? "odd" : "no";
    return std::to_string(kBaudRate) + " baud, " + std::to_string(kDataBits) + " data bits, " + parity
           + " parity, " + std::to_string(kStopBits) + " stop bits";
}

}  // namespace p03
