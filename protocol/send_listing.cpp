/*
 * Builds the lines that describe a frame about to be sent, from the user's choices and the three
 * finished status bytes. The flags are taken from the choices and not decoded from the bytes, so
 * the caller must pass bytes built from the same choices or the two will disagree.
 */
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

// N is deduced from the table, so the range check follows its size, and a negative index such as
// -1 gives an empty text.
template <std::size_t N>
std::string item(const char* const (&items)[N], int index)
{
    return index >= 0 && index < static_cast<int>(N) ? items[index] : "";
}

}  // namespace

std::vector<std::string> sendListing(const FrameChoices& c, std::uint8_t SWA, std::uint8_t SWB,
                                     std::uint8_t SWC)
{
    // The last line tells whether a checksum was chosen, not its value.
    return {
        "SWA = " + bits(SWA),
        "  Display = " + item(kDisplayItems, c.display),
        "  Incremento = " + item(kIncrementItems, c.increment),
        "  Paridade Par = " + word(c.swaParity),
        "",
        "SWB = " + bits(SWB),
        "  Peso Liquido = " + word(c.net),
        "  Peso Negativo = " + word(c.negative),
        "  Sobre Carga = " + word(c.overload),
        "  Motion = " + word(c.motion),
        "  Auto Zerado = " + word(c.autoZero),
        "  Paridade Par = " + word(c.swbParity),
        "",
        "SWC = " + bits(SWC),
        "  Tecla Imprimir = " + word(c.printKey),
        "  Expandido = " + word(c.expanded),
        "  Paridade Par = " + word(c.swcParity),
        "",
        "Peso = " + c.weight,
        "Tara = " + c.tare,
        "CheckSum = " + word(c.checksum),
    };
}

}  // namespace p03
