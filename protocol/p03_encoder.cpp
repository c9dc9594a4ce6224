/*
 * Builds the classic frame from settings and field texts. The Monta_SWA, Monta_SWB and Monta_SWC
 * functions each make one status byte, and Monta_String joins these with the weight and tare,
 * which Formata_Campo first reduces to digits padded with zeros. Texts are cut to kMaxText on the
 * way in, so the helpers work on bounded lengths. A field without digits becomes empty, which
 * shortens a frame without checksum and makes one with checksum fail.
 */
#include "p03_encoder.h"

#include "p03_dialect.h"
#include "p03_errors.h"
#include "p03_frame.h"

namespace p03 {

namespace {

constexpr std::uint8_t kFallbackPrecisionCode = 4;  // "DISPLAY x 0.01"
constexpr std::uint8_t kFallbackIncrementCode = 1;  // "1"

void cap(std::string& text)
{
    if (text.size() > kMaxText)
        text.resize(kMaxText);
}

// Control codes count as blank along with the space, and an empty text is blank too. The unsigned
// comparison keeps bytes of 128 and above from passing as blank.
bool isBlank(const std::string& text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    }
    return true;
}

// A field as Formata_Campo left it, six digits or nothing, as the number the checksum adds.
std::int32_t fieldNumber(const std::string& field)
{
    // An empty field has no number to add, so it is refused rather than counted as 0. Six digits
    // reach 999999 at most, well within 32 bits.
    if (field.empty())
        throw ConvertError(notValidInteger(field));
    std::int32_t value = 0;
    for (char c : field)
        value = value * 10 + (c - '0');
    return value;
}

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// The indexes count from 0 and the codes from 1: idx_precisao 0 to 5 become codes 1 to 6,
// idx_incremento 0 to 2 become 1 to 3. An index beyond these takes the fallback code instead of
// spilling into the neighbouring bits. Index 3 with increment index 0 gives codes 4 and 1, which
// Trata_SWA reads back as "0,01" and "1".
std::uint8_t Monta_SWA(std::uint8_t idx_precisao, std::uint8_t idx_incremento, bool paridade_par)
{
    const std::uint8_t position = idx_precisao <= 5 ? idx_precisao + 1 : kFallbackPrecisionCode;
    const std::uint8_t increment = idx_incremento <= 2 ? idx_incremento + 1 : kFallbackIncrementCode;
    int swa = position + (increment << kSwaIncrementShift) + kSwaFixedBits;
    if (paridade_par)
        swa += kParidadeParBit;
    return static_cast<std::uint8_t>(swa);
}

std::uint8_t Monta_SWB(bool peso_liquido, bool peso_negativo, bool sobrecarga, bool motion,
                       bool auto_zerado, bool paridade_par)
{
    std::uint8_t swb = kSwbFixedBits;
    if (peso_liquido) swb |= kSwbPesoLiquido;
    if (peso_negativo) swb |= kSwbPesoNegativo;
    if (sobrecarga) swb |= kSwbSobrecarga;
    if (motion) swb |= kSwbMotion;
    if (auto_zerado) swb |= kSwbAutoZerado;
    if (paridade_par) swb |= kParidadeParBit;
    return swb;
}

std::uint8_t Monta_SWC(bool tecla_imprimir, bool expandido, bool paridade_par)
{
    std::uint8_t swc = kSwcFixedBits;
    if (tecla_imprimir) swc |= kSwcTeclaImprimir;
    if (expandido) swc |= kSwcExpandido;
    if (paridade_par) swc |= kParidadeParBit;
    return swc;
}

// Only the character from campo is raised to upper case for the search, so validos should list
// letters in upper case; what is kept retains its own case.
std::string Filtra_Caracteres(const std::string& validos, const std::string& campo)
{
    std::string admitted = validos;
    cap(admitted);
    std::string result;
    for (char c : campo) {
        if (admitted.find(asciiUpper(c)) != std::string::npos)
            result.push_back(c);
    }
    cap(result);
    return result;
}

// Pads but never shortens to largura: "7" with a width of 6 gives "000007", and a text already
// longer than the width comes back whole.
std::string Completa_Zeros(std::string campo, std::uint8_t largura)
{
    cap(campo);
    if (isBlank(campo) || largura == 0)
        return {};
    if (campo.size() < largura)
        campo.insert(0, largura - campo.size(), '0');
    return campo;
}

void Formata_Campo(std::string& campo, std::uint8_t largura)
{
    cap(campo);
    if (isBlank(campo) || largura == 0) {
        campo.clear();
        return;
    }
    campo = Filtra_Caracteres(kDigitosValidos, campo);
    // Without a single digit there is nothing to pad: the field goes out empty, like a blank one,
    // rather than as six zeros that would pass for a real reading.
    if (campo.empty())
        return;
    // Cut before padding, since Completa_Zeros leaves long texts alone. The leading digits stay:
    // "1234567" at width 6 becomes "123456".
    if (campo.size() > largura)
        campo.resize(largura);
    campo = Completa_Zeros(campo, largura);
}

// Peso and Tara are copies, so the caller's texts keep their original form. With both fields
// filled the frame has 17 bytes, or 18 with the checksum.
void Monta_String(std::uint8_t SWA, std::uint8_t SWB, std::uint8_t SWC, std::string Peso,
                  std::string Tara, bool checksum, std::string& resultado)
{
    cap(Peso);
    cap(Tara);
    Formata_Campo(Peso, kFieldWidth);
    Formata_Campo(Tara, kFieldWidth);

    std::string frame;
    frame.reserve(kFrameLengthWithChecksum);
    frame.push_back(STX);
    frame.push_back(static_cast<char>(SWA));
    frame.push_back(static_cast<char>(SWB));
    frame.push_back(static_cast<char>(SWC));
    frame += Peso;
    frame += Tara;
    frame.push_back(CR);

    if (checksum) {
        // Converted before anything is delivered: on failure the caller's frame stays untouched.
        const std::int32_t peso = fieldNumber(Peso);
        const std::int32_t tara = fieldNumber(Tara);
        // Goes after the CR, so the frame's last byte is then the checksum, which can take any
        // value.
        frame.push_back(static_cast<char>(classicChecksum(SWA, SWB, SWC, peso, tara)));
    }
    // The only write to resultado, made once nothing more can fail.
    resultado = std::move(frame);
}

}  // namespace p03
