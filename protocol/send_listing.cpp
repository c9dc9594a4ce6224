#include "send_listing.h"

#include "p03_decoder.h"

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

}  // namespace p03
