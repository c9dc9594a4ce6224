#pragma once

#include <cstdint>
#include <string>

// The simulator's writing half of the protocol: status bytes, six-digit fields and the frame.
// Texts are byte strings of at most 255 characters; longer ones are cut, as every text of the
// original encoder was.
namespace p03 {

inline constexpr std::size_t kMaxText = 255;
inline constexpr const char* kDigitosValidos = "0123456789";

// idx_precisao 0-5 ("DISPLAY x 10" .. "DISPLAY x 0.0001"), idx_incremento 0-2 ("1", "2", "5");
// any other index falls back to "DISPLAY x 0.01" and "1".
std::uint8_t Monta_SWA(std::uint8_t idx_precisao, std::uint8_t idx_incremento, bool paridade_par);
std::uint8_t Monta_SWB(bool peso_liquido, bool peso_negativo, bool sobrecarga, bool motion,
                       bool auto_zerado, bool paridade_par);
std::uint8_t Monta_SWC(bool tecla_imprimir, bool expandido, bool paridade_par);

// The characters of campo found in validos, compared without regard to ASCII case, each in its own case.
std::string Filtra_Caracteres(const std::string& validos, const std::string& campo);

// campo with zeros in front up to largura; empty when campo is blank or largura is 0; never cut.
std::string Completa_Zeros(std::string campo, std::uint8_t largura);

// campo becomes its first largura digits, zero-filled on the left; empty when it is blank or holds
// no digit at all.
void Formata_Campo(std::string& campo, std::uint8_t largura);

// The frame: STX, SWA, SWB, SWC, weight and tare normalised to six digits, CR, and with checksum
// the low byte of SWA + SWB + SWC + weight + tare + 17. With checksum, an empty field (blank text)
// throws ConvertError("'' is not a valid integer value"), the weight being converted first.
void Monta_String(std::uint8_t SWA, std::uint8_t SWB, std::uint8_t SWC, std::string Peso,
                  std::string Tara, bool checksum, std::string& resultado);

}  // namespace p03
