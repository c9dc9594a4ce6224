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

// The ASCII names of the control codes, as a serial-line user reads them.
const char* const kControlNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                     "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4",
                                     "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",
                                     "US"};

// The five codes Windows-1252 leaves without a character.
bool undefinedInCp1252(unsigned char code)
{
    return code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D;
}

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
    static const char hex[] = "0123456789ABCDEF";
    std::string shown;
    for (char ch : frame) {
        const auto code = static_cast<unsigned char>(ch);
        if (code < 0x20)
            shown += std::string("<") + kControlNames[code] + ">";
        else if (code == 0x7F)
            shown += "<DEL>";
        else if (code < 0x80)
            shown.push_back(ch);
        else if (undefinedInCp1252(code))
            shown += std::string("<") + hex[code >> 4] + hex[code & 0xF] + ">";
        else
            shown += cp1252ToUtf8(std::string(1, ch));
    }
    return shown;
}

}  // namespace p03
