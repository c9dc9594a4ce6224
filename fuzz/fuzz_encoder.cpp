// The simulator's encoder on random field texts, widths and indexes: status bytes, the field
// helpers and the frame, each against what it must give; and every whole frame read back by the
// reader's receive logic gives the choices it was built from.
#include "frame_inputs.h"
#include "fuzz_support.h"
#include "p03_encoder.h"
#include "p03_errors.h"
#include "receive_logic.h"

#include <cstdint>

using namespace p03fuzz;

namespace {

// Draws one run's choices from the input bytes, calls each encoder function on them and compares
// the result with one worked out here by plain rules. The status bytes are checked first, then
// handed to checkFrame, which rebuilds the expected frame from expectedField at width 6 before a
// reader gets the real one. A failed P03_CHECK aborts the process, so later steps may rely on what
// earlier ones established. The expected helpers share this cap, though they apply it at different
// points.
constexpr std::size_t kCap = 255;

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Control characters count as blank along with the space, and so does an empty text. The loop
// variable is unsigned because a signed char would make bytes from 0x80 up negative, and they
// would pass for blanks.
bool blank(const std::string& s)
{
    for (unsigned char c : s) {
        if (c > ' ')
            return false;
    }
    return true;
}

std::string capped(const std::string& s)
{
    return s.substr(0, kCap);
}

// The upper-cased character is looked up but the original is kept: "AB" over "abc" gives "ab",
// while a lower-case letter in validos admits nothing. Only validos is cut before the search;
// campo is read whole and the result cut, so characters past position 255 can still get in when
// earlier ones were dropped.
std::string expectedFiltered(const std::string& validos, const std::string& campo)
{
    const std::string admitted = capped(validos);
    std::string out;
    for (char c : campo) {
        if (admitted.find(upper(c)) != std::string::npos)
            out += c;
    }
    return capped(out);
}

// Pads but never shortens to the width: "42" at width 5 gives "00042", and "123456" at width 3
// stays whole. Characters other than digits are kept.
std::string expectedZeros(const std::string& campo, std::uint8_t largura)
{
    const std::string c = capped(campo);
    if (blank(c) || largura == 0)
        return {};
    return c.size() < largura ? std::string(largura - c.size(), '0') + c : c;
}

// Keeps the first largura digits and drops the rest: "1a2b3" gives "12" at width 2 and "00123" at
// width 5. A text without digits gives an empty field, not zeros.
std::string expectedField(const std::string& campo, std::uint8_t largura)
{
    const std::string c = capped(campo);
    if (blank(c) || largura == 0)
        return {};
    std::string digits;
    for (char ch : c) {
        if (isDigit(ch) && digits.size() < largura)
            digits += ch;
    }
    if (digits.empty())
        return {};
    return std::string(largura - digits.size(), '0') + digits;
}

// Bit 5 is set in all three patterns required below, so each byte is at least 0x20, above 17, the
// highest removed code.
void checkStatusBytes(const FrameInputs& in, std::uint8_t swa, std::uint8_t swb, std::uint8_t swc)
{
    // Fixed bits keep every status byte off the codes the reader strips.
    P03_CHECK(!isRemovedCode(char(swa)) && !isRemovedCode(char(swb)) && !isRemovedCode(char(swc)),
              hex(std::string{char(swa), char(swb), char(swc)}));
    P03_CHECK((swa & 7u) == in.displayCode() && ((swa >> 3) & 3u) == in.incrementCode()
                  && (swa & 0x60) == 0x20 && bool(swa & 0x80) == in.swaParidadePar,
              bits8(swa));
    P03_CHECK(bool(swb & 1) == in.pesoLiquido && bool(swb & 2) == in.pesoNegativo
                  && bool(swb & 4) == in.sobrecarga && bool(swb & 8) == in.motion
                  && (swb & 0x30) == 0x30 && bool(swb & 0x40) == in.autoZerado
                  && bool(swb & 0x80) == in.swbParidadePar,
              bits8(swb));
    P03_CHECK(bool(swc & 8) == in.teclaImprimir && bool(swc & 0x10) == in.expandido
                  && (swc & 0x67) == 0x60 && bool(swc & 0x80) == in.swcParidadePar,
              bits8(swc));
}

void checkFrame(const FrameInputs& in, std::uint8_t swa, std::uint8_t swb, std::uint8_t swc,
                const std::string& pesoText, const std::string& taraText)
{
    const std::string peso = expectedField(pesoText, 6);
    const std::string tara = expectedField(taraText, 6);
    // A known starting value shows whether a failed call touched its output.
    const std::string sentinel = "untouched";
    std::string frame = sentinel;
    try {
        p03::Monta_String(swa, swb, swc, pesoText, taraText, in.checksum, frame);
    } catch (const p03::ConvertError& e) {
        // Only a checksum over an empty field fails, before anything is delivered.
        P03_CHECK(in.checksum && (peso.empty() || tara.empty()),
                  hex(pesoText) + " / " + hex(taraText) + ": " + e.what());
        P03_CHECK(std::string(e.what()) == "'' is not a valid integer value", e.what());
        P03_CHECK(frame == sentinel, hex(frame));
        return;
    }
    // The converse of the check in the handler; it also keeps std::stoi below from throwing on an
    // empty field.
    P03_CHECK(!in.checksum || (!peso.empty() && !tara.empty()),
              "no failure for " + hex(pesoText) + " / " + hex(taraText));
    std::string want{'\x02', char(swa), char(swb), char(swc)};
    want += peso + tara + '\r';
    if (in.checksum) {
        // Status bytes 42, 48 and 96 with weight 100 and tare 0 add up to 303 with the constant,
        // and the low byte kept is 47.
        const int sum = swa + swb + swc + std::stoi(peso) + std::stoi(tara) + 17;
        want += static_cast<char>(sum & 0xff);
    }
    P03_CHECK(frame == want, hex(frame) + " instead of " + hex(want));
    // 17 bytes, 6 fewer per empty field, one more with the checksum.
    const std::size_t length = 17 - (peso.empty() ? 6 : 0) - (tara.empty() ? 6 : 0) + (in.checksum ? 1 : 0);
    P03_CHECK(frame.size() == length, hex(frame));
    // A frame without weight has nothing to read; one without tare is the short frame.
    if (peso.empty())
        return;

    for (const std::string sep : {",", "."}) {
        p03::ReceiveLogic reader(sep);
        const auto batches = reader.receive(frame.data(), static_cast<std::uint32_t>(frame.size()));
        // One whole frame in one delivery must give exactly one batch and leave nothing pending;
        // batches[0] below depends on it.
        P03_CHECK(batches.size() == 1 && reader.texto_acumulado().empty(), hex(frame));
        const auto& b = batches[0];
        std::string received = frame.substr(1, tara.empty() ? 9 : 15);
        // With a checksum both fields are present, so it sits at index 17, after the CR. It joins
        // the received text unless its value happens to be a removed code.
        if (in.checksum && !isRemovedCode(frame[17]))
            received += frame[17];
        P03_CHECK(b.received == received, hex(b.received));
        const auto listing = expectedListing(in, swa, swb, swc, peso, tara, sep);
        P03_CHECK(!b.error && b.listing() == listing, b.listing() + "\ninstead of\n" + listing);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    FrameInputs in = FrameInputs::fromBytes(0, input.byte(), input.byte());
    // Indexes are whole bytes here: any value a caller might pass.
    in.idxPrecisao = input.byte();
    in.idxIncremento = input.byte();
    // The order of these reads gives saved inputs their meaning; a read added in between would
    // shift everything after it.
    const std::uint8_t flags = input.byte();
    in.swaParidadePar = flags & 1;
    in.checksum = flags & 2;
    const std::uint8_t largura = input.byte();
    const std::string validos = input.text();
    const std::string campo = input.text();
    const std::string peso = input.text();
    const std::string tara = input.text();

    const std::uint8_t swa = p03::Monta_SWA(in.idxPrecisao, in.idxIncremento, in.swaParidadePar);
    const std::uint8_t swb = p03::Monta_SWB(in.pesoLiquido, in.pesoNegativo, in.sobrecarga, in.motion,
                                            in.autoZerado, in.swbParidadePar);
    const std::uint8_t swc = p03::Monta_SWC(in.teclaImprimir, in.expandido, in.swcParidadePar);
    checkStatusBytes(in, swa, swb, swc);

    const std::string filtered = p03::Filtra_Caracteres(validos, campo);
    P03_CHECK(filtered == expectedFiltered(validos, campo), hex(filtered));

    const std::string zeros = p03::Completa_Zeros(campo, largura);
    P03_CHECK(zeros == expectedZeros(campo, largura), hex(zeros));

    // Formata_Campo works in place, so a copy keeps campo for the expected value and the message.
    std::string field = campo;
    p03::Formata_Campo(field, largura);
    P03_CHECK(field == expectedField(campo, largura), hex(campo) + " gave " + hex(field));
    P03_CHECK(field.empty() || (field.size() == largura && allDigits(field)), hex(field));

    checkFrame(in, swa, swb, swc, peso, tara);
    return 0;
}
