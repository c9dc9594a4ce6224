#pragma once

#include <string>
#include <vector>

// The frame every test starts from, as the simulator writes it: "DISPLAY x 0.01", increment 1,
// net weight and nothing else, weight 001234 (12,34), tare 000000. Its checksum is
// 44 + 49 + 96 + 1234 + 0 + 17 = 1440, whose low byte is 160.
inline const std::string kWorkedFrame("\x02\x2c\x31\x60" "001234" "000000" "\r", 17);
inline const std::string kWorkedFrameWithChecksum = kWorkedFrame + '\xa0';
inline const std::string kWorkedPayload = kWorkedFrame.substr(1, 15);

// What the reader lists for the worked frame, with a comma as decimal separator: 21 lines.
inline const std::string kWorkedListing =
    "SWA = 00101100\n Display = 0,01\n Incremento = 1\n Paridade Par = False\n\n"
    "SWB = 00110001\n Peso Liquido = True\n Peso Negativo = False\n Sobre Carga = False\n"
    " Motion = False\n Auto Zerado = False\n Paridade Par = False\n\n"
    "SWC = 01100000\n Tecla Imprimir = False\n Expandido = False\n Paridade Par = False\n\n"
    "Peso = 001234\nPeso Formatado = 12,34\nTara = 000000";
// Its first 18 lines, which every batch of the worked status bytes shares.
inline const std::string kWorkedStatusLines = kWorkedListing.substr(0, kWorkedListing.find("Peso = "));

// What the simulator lists for a press of "Enviar" with every control at its start value.
inline const std::vector<std::string> kStartListing = {
    "SWA = 000101100",        "  Display = DISPLAY x 0.01", "  Incremento = 1",       "  Paridade Par = False",
    "",                       "SWB = 000110001",            "  Peso Liquido = True",  "  Peso Negativo = False",
    "  Sobre Carga = False",  "  Motion = False",           "  Auto Zerado = False",  "  Paridade Par = False",
    "",                       "SWC = 001100000",            "  Tecla Imprimir = False", "  Expandido = False",
    "  Paridade Par = False", "",                           "Peso = 000,00",          "Tara = 000000",
    "CheckSum = False",
};

// The indicators' two documented frames in the standard dialect, from the field documentation:
// 12.34 kg gross, stable, tare 0; and net -1.500 kg in motion, tare 2.000 kg. Both with checksum.
inline const std::string kGross1234("\x02\x2c\x30\x20" "001234" "000000" "\r\x2b", 18);
inline const std::string kNetMinus1500("\x02\x2d\x3b\x20" "001500" "002000" "\r\x21", 18);
