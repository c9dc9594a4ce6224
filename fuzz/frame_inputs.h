#pragma once

#include "fuzz_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace p03fuzz {

// Everything the simulator's user chooses for one frame, and the listing the reader must show for
// it, derived from those choices alone.
struct FrameInputs {
    std::uint8_t idxPrecisao = 3;
    std::uint8_t idxIncremento = 0;
    bool swaParidadePar = false;
    bool pesoLiquido = false, pesoNegativo = false, sobrecarga = false, motion = false,
         autoZerado = false, swbParidadePar = false;
    bool teclaImprimir = false, expandido = false, swcParidadePar = false;
    bool checksum = false;

    // Flags and indexes from three bytes; indexes beyond the lists are kept, to reach the fallbacks.
    static FrameInputs fromBytes(std::uint8_t a, std::uint8_t b, std::uint8_t c)
    {
        FrameInputs f;
        f.idxPrecisao = a & 7;
        f.idxIncremento = (a >> 3) & 3;
        f.swaParidadePar = a & 0x20;
        f.checksum = a & 0x40;
        f.pesoLiquido = b & 1;
        f.pesoNegativo = b & 2;
        f.sobrecarga = b & 4;
        f.motion = b & 8;
        f.autoZerado = b & 16;
        f.swbParidadePar = b & 32;
        f.teclaImprimir = c & 1;
        f.expandido = c & 2;
        f.swcParidadePar = c & 4;
        return f;
    }

    // The 3-bit display code the chosen index stands for ("DISPLAY x 0.01" for an unknown index).
    unsigned displayCode() const { return idxPrecisao <= 5 ? idxPrecisao + 1u : 4u; }
    unsigned incrementCode() const { return idxIncremento <= 2 ? idxIncremento + 1u : 1u; }
};

// The 21 lines for a frame built from `in` with a six-digit weight and tare (or none), joined by '\n'; the
// status lines show the bytes actually sent.
inline std::string expectedListing(const FrameInputs& in, unsigned char swa, unsigned char swb,
                                   unsigned char swc, const std::string& peso,
                                   const std::string& tara, const std::string& sep)
{
    const Factor factor = factorForCode(in.displayCode());
    return joinLines({
        "SWA = " + bits8(swa),
        std::string(" Display = ") + factor.text,
        std::string(" Incremento = ") + incrementForCode(in.incrementCode()),
        std::string(" Paridade Par = ") + word(in.swaParidadePar),
        "",
        "SWB = " + bits8(swb),
        std::string(" Peso Liquido = ") + word(in.pesoLiquido),
        std::string(" Peso Negativo = ") + word(in.pesoNegativo),
        std::string(" Sobre Carga = ") + word(in.sobrecarga),
        std::string(" Motion = ") + word(in.motion),
        std::string(" Auto Zerado = ") + word(in.autoZerado),
        std::string(" Paridade Par = ") + word(in.swbParidadePar),
        "",
        "SWC = " + bits8(swc),
        std::string(" Tecla Imprimir = ") + word(in.teclaImprimir),
        std::string(" Expandido = ") + word(in.expandido),
        std::string(" Paridade Par = ") + word(in.swcParidadePar),
        "",
        "Peso = " + peso,
        "Peso Formatado = " + formattedWeight(peso, factor.exponent, sep),
        "Tara = " + tara,
    });
}

}  // namespace p03fuzz
