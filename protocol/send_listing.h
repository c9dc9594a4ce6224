#pragma once

#include "p03_text.h"

#include <cstdint>
#include <string>
#include <vector>

// What the send action lists in the simulator's "String Tratada" pane before it writes a frame,
// and how the frame is shown afterwards. Pure, so that both are tested without a window.
namespace p03 {

// The choices and texts one press of "Enviar" read, as they were read. Texts are UTF-8.
struct SendChoices {
    std::string display;     // text of the chosen decimal position, "DISPLAY x 0.01"
    std::string incremento;  // "1", "2" or "5"
    bool swaParidadePar = false;
    bool pesoLiquido = false;
    bool pesoNegativo = false;
    bool sobrecarga = false;
    bool motion = false;
    bool autoZerado = false;
    bool swbParidadePar = false;
    bool teclaImprimir = false;
    bool expandido = false;
    bool swcParidadePar = false;
    std::string peso;  // the weight field as displayed, "000,00"
    std::string tara;  // the tare field as displayed, blanks kept
    bool checksum = false;
};

// The 21 lines: each status byte as a 9-character bit text with its flags, then weight and tare
// exactly as read (not as normalised into the frame) and the checksum flag.
std::vector<std::string> sendListing(const SendChoices& choices, std::uint8_t SWA, std::uint8_t SWB,
                                     std::uint8_t SWC);

// The frame as one line of text (UTF-8), shown as p03 shows received bytes: control codes by
// name ("<STX>", "<CR>"), the five codes Windows-1252 leaves undefined in hex ("<8D>"), every
// other byte as its Windows-1252 character.
inline std::string frameForDisplay(const std::string& frame)
{
    return displayText(frame);
}

}  // namespace p03
