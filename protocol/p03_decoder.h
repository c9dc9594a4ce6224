#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The decoding routines of the reader. Texts are byte strings (Windows-1252), NUL allowed;
// positions in comments are 1-based as on the wire documentation. The routines read their input
// texts through views and never change them; an output must be another text than the input.
namespace p03 {

// Bits tamanho..0 of valor, most significant first; tamanho + 1 characters, empty when negative.
std::string Int_To_Bin(std::int32_t valor, std::int32_t tamanho);

// texto without NUL, STX, LF, CR and DC1.
std::string Remove_Invalidos(std::string texto);

// Splits a cleaned payload: three status bytes as 8-character bit texts, then weight and tare of
// six characters each, taken as they stand. Needs at least the three status characters.
void Trata_Buffer(std::string_view Buffer, std::string& SWA, std::string& SWB, std::string& SWC,
                  std::string& Peso, std::string& Tara);

// display and incremento are the texts the reader shows ("0,01", "5"); assigned in the order
// paridade_par, incremento, display, so a failure leaves the earlier ones set.
void Trata_SWA(std::string_view SWA, std::string& display, std::string& incremento, bool& paridade_par);

void Trata_SWB(std::string_view SWB, bool& peso_liquido, bool& peso_negativo, bool& sobrecarga,
               bool& motion, bool& auto_zerado, bool& paridade_par);

// The first parameter keeps the name it has always had; it receives the SWC bit text.
void Trata_SWC(std::string_view SWB, bool& tecla_imprimir, bool& expandido, bool& paridade_par);

// Reads an integer as the original tools did: optional blanks, optional sign, decimal digits.
// Throws ConvertError("'text' is not a valid integer value").
std::int32_t toInteger(std::string_view text);

}  // namespace p03
