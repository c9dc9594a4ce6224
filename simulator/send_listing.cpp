/*
 * Turns one send into text for the window: sendListing writes the choices and the three status
 * bytes as lines, and frameForDisplay rewrites the frame so that its control bytes can be seen.
 * Neither keeps any state here. The status bytes arrive beside the choices and are printed as
 * given, with no check that the two agree.
 */
#include "send_listing.h"

#include "p03_decoder.h"
#include "p03_text.h"

namespace p03 {

namespace {

// The listing shows a status byte with one more digit than the byte has bits, as it always has.
constexpr int kListingBitWidth = 8;

std::string word(bool flag)
{
    return flag ? "True" : "False";
}

std::string bits(std::uint8_t value)
{
    return Int_To_Bin(value, kListingBitWidth);
}

// The last branch is the three-byte form, so `code` must not exceed U+FFFF; the largest one passed
// here is U+2421. For U+2402 the bytes are E2 90 82.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Unicode's visible pictures of the control codes: U+2400 + code, and U+2421 for DEL.
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;

}  // namespace

std::vector<std::string> sendListing(const SendChoices& c, std::uint8_t SWA, std::uint8_t SWB,
                                     std::uint8_t SWC)
{
    return {
        "SWA = " + bits(SWA),
        "  Display = " + c.display,
        "  Incremento = " + c.incremento,
        "  Paridade Par = " + word(c.swaParidadePar),
        "",
        "SWB = " + bits(SWB),
        "  Peso Liquido = " + word(c.pesoLiquido),
        "  Peso Negativo = " + word(c.pesoNegativo),
        "  Sobre Carga = " + word(c.sobrecarga),
        "  Motion = " + word(c.motion),
        "  Auto Zerado = " + word(c.autoZerado),
        "  Paridade Par = " + word(c.swbParidadePar),
        "",
        "SWC = " + bits(SWC),
        "  Tecla Imprimir = " + word(c.teclaImprimir),
        "  Expandido = " + word(c.expandido),
        "  Paridade Par = " + word(c.swcParidadePar),
        "",
        "Peso = " + c.peso,
        "Tara = " + c.tara,
        "CheckSum = " + word(c.checksum),
    };
}

std::string frameForDisplay(const std::string& frame)
{
    std::string shown;
    for (char ch : frame) {
        // Where plain char is signed, bytes from 0x80 up are negative and would pass the test for
        // control codes below, so the comparisons use the unsigned value: 0xE7 is 231, not -25.
        const auto code = static_cast<unsigned char>(ch);
        if (code < 0x20)
            appendUtf8(shown, kControlPictures + code);
        else if (code == 0x7F)
            appendUtf8(shown, kDeletePicture);
        else if (code < 0x80)
            shown.push_back(ch);
        else
            shown += cp1252ToUtf8(std::string(1, ch));
    }
    return shown;
}

}  // namespace p03
