#pragma once

#include <string>

namespace p03 {

// Everything on the line is Windows-1252; screens and JSON want UTF-8. The five codes that
// code page leaves undefined map to the C1 controls of the same value, as Windows does.
std::string cp1252ToUtf8(const std::string& bytes);

}  // namespace p03
