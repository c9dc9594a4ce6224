/*
 * Takes a cleaned classic payload apart in two stages. Trata_Buffer turns the three status bytes
 * into bit texts through Int_To_Bin and cuts out the weight and tare texts; the Trata_SWA,
 * Trata_SWB and Trata_SWC routines then read flags and codes from those bit texts by character
 * position. Nothing is kept between calls, so results travel only through the output parameters.
 * Input of the wrong length or size raises ContractError, and text that does not convert raises
 * ConvertError.
 */
#include "p03_decoder.h"

#include "p03_errors.h"
#include "p03_frame.h"

#include <algorithm>
#include <limits>

namespace p03 {

namespace {

constexpr std::size_t kBitTextLength = 8;

// Called before any flagAt, which indexes without a check of its own. A longer text passes, and
// the callers look only at its first eight characters.
void requireBitText(std::string_view bits, const char* routine)
{
    if (bits.size() < kBitTextLength)
        throw ContractError(std::string(routine) + ": status bit text '" + std::string(bits) + "' has "
                            + std::to_string(bits.size()) + " characters, 8 are needed");
}

// A flag position holds "0" or "1"; any other digit counts as set, anything else is refused.
bool flagAt(std::string_view bits, std::size_t position)
{
    // Position 1 is the leftmost character, which is bit 7 of the byte; position 8 is bit 0.
    const char c = bits[position - 1];
    if (c < '0' || c > '9')
        throw ConvertError(notValidBoolean(std::string(1, c)));
    return c != '0';
}

}  // namespace

// Blanks are skipped only in front: "12 " and "- 5" are refused, as are an empty text and a lone
// sign.
std::int32_t toInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        throw ConvertError(notValidInteger(std::string(text)));
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            throw ConvertError(notValidInteger(std::string(text)));
        value = value * 10 + (c - '0');
        // The magnitude may reach 2147483648 here, one above the largest positive value, so that
        // "-2147483648" still converts. Stopping at once also keeps the 64-bit value from
        // overflowing on a long run of digits.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            throw ConvertError(notValidInteger(std::string(text)));
    }
    if (negative)
        value = -value;
    // Catches the one magnitude the loop let through for the negative case: 2147483648 without a
    // minus sign.
    if (value > std::numeric_limits<std::int32_t>::max())
        throw ConvertError(notValidInteger(std::string(text)));
    return static_cast<std::int32_t>(value);
}

// tamanho is the number of the highest bit, not the length: 44 with tamanho 7 gives the eight
// characters "00101100".
std::string Int_To_Bin(std::int32_t valor, std::int32_t tamanho)
{
    // A 32-bit value has no bit above 31; a larger size would only ask for memory.
    if (tamanho > 31)
        throw ContractError("Int_To_Bin: tamanho " + std::to_string(tamanho)
                            + " is above 31, the highest bit of a 32-bit value");
    if (tamanho < 0)
        return {};
    // Unsigned, so a negative valor shows its two's complement bits and the shifts bring in zeros.
    const auto bits = static_cast<std::uint32_t>(valor);
    // Holds the longest result, bits 31 to 0, without a terminator; the length is passed to the
    // string explicitly.
    char text[32];
    for (std::int32_t i = 0; i <= tamanho; ++i)
        text[tamanho - i] = static_cast<char>('0' + ((bits >> i) & 1u));
    return std::string(text, static_cast<std::size_t>(tamanho) + 1);
}

std::string Remove_Invalidos(std::string texto)
{
    std::string result;
    result.reserve(texto.size());
    for (char c : texto) {
        if (!isRemovedCode(c))
            result.push_back(c);
    }
    return result;
}

void Trata_Buffer(std::string_view Buffer, std::string& SWA, std::string& SWB, std::string& SWC,
                  std::string& Peso, std::string& Tara)
{
    // The status bytes are indexed directly below, so they must exist; the weight and tare may be
    // cut short or missing.
    if (Buffer.size() < kStatusCount)
        throw ContractError("Trata_Buffer: buffer of " + std::to_string(Buffer.size())
                            + " characters is shorter than the 3 status characters");
    const auto status = [&](std::size_t position) {
        return Int_To_Bin(static_cast<unsigned char>(Buffer[position - 1]), 7);
    };
    // assign clamps at the end of the text: a short buffer gives short fields, never a read past it.
    SWA = status(kSwaPos);
    SWB = status(kSwbPos);
    SWC = status(kSwcPos);
    // The start is held to the buffer's size because assign throws when it lies beyond the end; at
    // the end it gives an empty text. A payload of 11 characters thus yields a full weight and a
    // tare of two.
    Peso.assign(Buffer, std::min(kPesoPos - 1, Buffer.size()), kFieldWidth);
    Tara.assign(Buffer, std::min(kTaraPos - 1, Buffer.size()), kFieldWidth);
}

void Trata_SWA(std::string_view SWA, std::string& display, std::string& incremento, bool& paridade_par)
{
    requireBitText(SWA, "Trata_SWA");
    paridade_par = flagAt(SWA, 1);

    // The bits are read as a decimal number, so the cases are bit patterns written in decimal
    // digits: 10 means binary 10, code 2. For the byte 44, "00101100", these two characters are
    // "01" and the increment is "1".
    switch (toInteger(SWA.substr(3, 2))) {
    case 10: incremento = "2"; break;
    case 11: incremento = "5"; break;
    default: incremento = "1"; break;  // "01", and the code 0 that no scale should send
    }

    // The last three characters, bits 2 to 0, in the same way: "100" from the byte 44 is case 100
    // and gives "0,01".
    switch (toInteger(SWA.substr(5, 3))) {
    case 1: display = "10"; break;
    case 10: display = "1"; break;
    case 11: display = "0,1"; break;
    case 100: display = "0,01"; break;
    case 101: display = "0,001"; break;
    case 110: display = "0,0001"; break;
    default: display = "0,01"; break;  // codes 0 and 7 are never written
    }
}

void Trata_SWB(std::string_view SWB, bool& peso_liquido, bool& peso_negativo, bool& sobrecarga,
               bool& motion, bool& auto_zerado, bool& paridade_par)
{
    // The flags are assigned from bit 7 downwards, so a bad character leaves those already read
    // set and the later ones unchanged. The byte 49, "00110001", sets peso_liquido alone.
    requireBitText(SWB, "Trata_SWB");
    paridade_par = flagAt(SWB, 1);
    auto_zerado = flagAt(SWB, 2);
    motion = flagAt(SWB, 5);
    sobrecarga = flagAt(SWB, 6);
    peso_negativo = flagAt(SWB, 7);
    peso_liquido = flagAt(SWB, 8);
}

void Trata_SWC(std::string_view SWB, bool& tecla_imprimir, bool& expandido, bool& paridade_par)
{
    requireBitText(SWB, "Trata_SWC");
    paridade_par = flagAt(SWB, 1);
    expandido = flagAt(SWB, 4);
    tecla_imprimir = flagAt(SWB, 5);
}

}  // namespace p03
