#pragma once

#include "p03_dialect.h"

#include <string>

namespace p03 {

// The weight as the reader shows it: Peso (read with decimalSeparator) times the display factor
// text (always written with a comma, read the same way whatever the locale), in the general
// number format with at most 15 significant digits and decimalSeparator.
// The product is computed in decimal, so "001234" x "0,01" is exactly "12,34".
// Throws ConvertError("'Peso' is not a valid floating point value").
// General notation turns to an exponent below 0.0001, as the reader's window does; Fixed never.
enum class Notation { General, Fixed };
std::string formatWeight(const std::string& Peso, const std::string& display,
                         const std::string& decimalSeparator, Notation notation = Notation::General);

// The weight as the reader of the dialect shows it: the classic reader's is formatWeight's; the
// standard reader writes it in fixed notation with the sign of the negative flag, which its
// digits do not carry. Throws as formatWeight does.
std::string formattedWeight(Dialect dialect, const std::string& Peso, const std::string& display, bool negative,
                            const std::string& decimalSeparator);

}  // namespace p03
