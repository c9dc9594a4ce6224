#pragma once

#include <stdexcept>
#include <string>

namespace p03 {

// A text that had to be a number (or a flag) and is not. The message is the one users of the
// original tools know: "'abc' is not a valid integer value".
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Input outside what a routine accepts at all (a bit text too short to hold a status byte).
class ContractError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

std::string notValidInteger(const std::string& text);
std::string notValidFloat(const std::string& text);
std::string notValidBoolean(const std::string& text);

}  // namespace p03
