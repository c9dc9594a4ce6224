/*
 * Builds the messages for failed conversions, quoting the rejected text unchanged, so an empty
 * input shows up as ''.
 */
#include "p03_errors.h"

namespace p03 {

std::string notValidInteger(const std::string& text)
{
    return "'" + text + "' is not a valid integer value";
}

std::string notValidFloat(const std::string& text)
{
    return "'" + text + "' is not a valid floating point value";
}

std::string notValidBoolean(const std::string& text)
{
    return "'" + text + "' is not a valid boolean value";
}

}  // namespace p03
