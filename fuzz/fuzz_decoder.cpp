// The decoding routines on random texts, inside and outside what they accept: only the two
// documented exceptions may leave them, with their exact messages, and a failure leaves the outputs
// after the failing one untouched. Also the two texts of received bytes, for every byte value.
#include "fuzz_support.h"
#include "p03_decoder.h"
#include "p03_errors.h"
#include "p03_text.h"

#include <cstdint>
#include <limits>
#include <optional>

using namespace p03fuzz;

namespace {

// Put into text outputs before a call; finding it there afterwards shows that the routine had not
// assigned that output.
const std::string kUntouched = "untouched";

std::string integerMessage(const std::string& s)
{
    return asWhat("'" + s + "' is not a valid integer value");
}

// Blanks, an optional sign and decimal digits, within 32 bits: the integers the tools accept.
std::optional<std::int64_t> readInteger(const std::string& s)
{
    std::size_t i = s.find_first_not_of(' ');
    // Empty and all-blank texts end here, before s[i] is read. Only leading spaces are skipped; a
    // trailing one is refused later as a non-digit.
    if (i == std::string::npos)
        return std::nullopt;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-')
        negative = s[i++] == '-';
    // A sign with nothing after it is no number.
    if (i == s.size())
        return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i]))
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
        // Checked after each digit, so v stays far below the 64-bit limit however long the text
        // is. Leading zeros do not count against it.
        if (v > (std::int64_t(1) << 32))
            return std::nullopt;
    }
    // The range is tested after the sign is applied, in 64 bits: -2147483648 is accepted while
    // 2147483648 is refused.
    v = negative ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return v;
}

// Compares toInteger with readInteger in both directions: a returned value must equal the model's,
// and a ConvertError is right only where the model finds no integer. Any other exception type
// passes through uncaught.
void checkToInteger(const std::string& text)
{
    const auto want = readInteger(text);
    try {
        const std::int32_t got = p03::toInteger(text);
        P03_CHECK(want && *want == got, hex(text) + " gave " + std::to_string(got));
    } catch (const p03::ConvertError& e) {
        P03_CHECK(!want, hex(text) + " refused");
        P03_CHECK(e.what() == integerMessage(text), e.what());
    }
}

// Here tamanho is the index of the highest bit wanted, not a length, so the text has tamanho + 1
// characters. For valor 5 and tamanho 3, bits 3 down to 0 give "0101".
void checkIntToBin(std::int32_t valor, std::int32_t tamanho)
{
    try {
        const std::string bits = p03::Int_To_Bin(valor, tamanho);
        P03_CHECK(tamanho <= 31, "tamanho " + std::to_string(tamanho) + " accepted");
        // A negative size is no contract failure: it must return an empty text.
        if (tamanho < 0) {
            P03_CHECK(bits.empty(), bits);
            return;
        }
        P03_CHECK(bits.size() == static_cast<std::size_t>(tamanho) + 1, bits);
        for (std::int32_t i = 0; i <= tamanho; ++i) {
            // The unsigned cast makes the shift bring in zeros and reads a negative valor as its
            // two's complement bits. With tamanho up to 31 the shift stays between 0 and 31.
            const bool set = (static_cast<std::uint32_t>(valor) >> (tamanho - i)) & 1u;
            P03_CHECK(bits[static_cast<std::size_t>(i)] == (set ? '1' : '0'),
                      std::to_string(valor) + " " + std::to_string(tamanho) + " gave " + bits);
        }
    } catch (const p03::ContractError& e) {
        P03_CHECK(tamanho > 31, e.what());
        P03_CHECK(e.what() == "Int_To_Bin: tamanho " + std::to_string(tamanho)
                                  + " is above 31, the highest bit of a 32-bit value",
                  e.what());
    }
}

void checkRemoveInvalidos(const std::string& text)
{
    const std::string out = p03::Remove_Invalidos(text);
    // Walking both at once shows the result is the text, in order, less exactly the five codes.
    std::size_t j = 0;
    for (char c : text) {
        if (isRemovedCode(c))
            continue;
        P03_CHECK(j < out.size() && out[j] == c, hex(text) + " gave " + hex(out));
        ++j;
    }
    // The loop only proves that the kept characters come first; this also rules out extra
    // characters at the end.
    P03_CHECK(j == out.size(), hex(text) + " gave " + hex(out));
}

// Shared by the three status routines: a contract failure is right only for fewer than 8
// characters, and its message must name the routine, the text and its length.
void checkContract(const p03::ContractError& e, const char* routine, const std::string& bits)
{
    P03_CHECK(bits.size() < 8, std::string(routine) + " refused " + hex(bits));
    P03_CHECK(e.what() == asWhat(std::string(routine) + ": status bit text '" + bits + "' has "
                                     + std::to_string(bits.size()) + " characters, 8 are needed"),
              e.what());
}

// Runs the flags of a status routine in the order it assigns them: flag k reads 1-based position
// positions[k]. Before a failure every flag holds its digit's meaning, after it the value it had.
template <std::size_t N>
void checkFlags(const std::string& bits, const std::size_t (&positions)[N], const bool (&got)[N],
                bool before, const std::optional<std::string>& error, const char* routine)
{
    // Kept outside the loop because its final value tells the two outcomes apart: N means every
    // flag was read, anything less is the flag whose character was no digit.
    std::size_t k = 0;
    for (; k < N; ++k) {
        const char c = bits[positions[k] - 1];
        if (!isDigit(c)) {
            P03_CHECK(error && *error == asWhat("'" + std::string(1, c) + "' is not a valid boolean value"),
                      std::string(routine) + " " + hex(bits) + ": " + error.value_or("no failure"));
            break;
        }
        // Any digit other than '0' means true, so '7' counts like '1'.
        P03_CHECK(got[k] == (c != '0'), std::string(routine) + " " + hex(bits));
    }
    if (k == N)
        P03_CHECK(!error, std::string(routine) + " " + hex(bits) + ": " + *error);
    // Starts one past the failing flag, whose own value is not checked. After a full run k becomes
    // N + 1 and the loop does nothing.
    for (++k; k < N; ++k)
        P03_CHECK(got[k] == before, std::string(routine) + " changed a flag after failing: " + hex(bits));
}

// Follows the order in which the outputs must be assigned: parity, then increment, then display.
// At each failure the message is checked and the text outputs not yet reached must still hold
// kUntouched.
void checkTrataSWA(const std::string& bits)
{
    std::string display = kUntouched, incremento = kUntouched;
    bool par = false;
    std::optional<std::string> error;
    try {
        p03::Trata_SWA(bits, display, incremento, par);
    } catch (const p03::ContractError& e) {
        checkContract(e, "Trata_SWA", bits);
        P03_CHECK(display == kUntouched && incremento == kUntouched && !par, hex(bits));
        return;
    } catch (const p03::ConvertError& e) {
        error = e.what();
    }
    P03_CHECK(bits.size() >= 8, "Trata_SWA took " + hex(bits));
    if (!isDigit(bits[0])) {
        P03_CHECK(error && *error == asWhat("'" + bits.substr(0, 1) + "' is not a valid boolean value"),
                  hex(bits));
        P03_CHECK(display == kUntouched && incremento == kUntouched, hex(bits));
        return;
    }
    P03_CHECK(par == (bits[0] != '0'), hex(bits));
    // For "00101100" the increment text is "01" and the display text "100", which is code 4.
    const std::string inc = bits.substr(3, 2), disp = bits.substr(5, 3);
    // The fields are read as integers, not as strict bit patterns, so " 1" or "+1" also decodes.
    const auto incCode = readInteger(inc);
    if (!incCode) {
        P03_CHECK(error && *error == integerMessage(inc), hex(bits));
        P03_CHECK(display == kUntouched && incremento == kUntouched, hex(bits));
        return;
    }
    // Checked before the display field is looked at, because the increment must already be set
    // when the display fails. Numbers other than 10 and 11, such as 0 or 99, give "1".
    P03_CHECK(incremento == (*incCode == 10 ? "2" : *incCode == 11 ? "5" : "1"), hex(bits));
    const auto dispCode = readInteger(disp);
    if (!dispCode) {
        P03_CHECK(error && *error == integerMessage(disp), hex(bits));
        P03_CHECK(display == kUntouched, hex(bits));
        return;
    }
    P03_CHECK(!error, hex(bits) + ": " + *error);
    // Codes read as decimal numbers of the bit digits: "100" is 100, so 4 in binary.
    unsigned code = 0;
    // Numbers outside the six patterns, such as 0, 7 or 111, share code 0.
    switch (*dispCode) {
    case 1: code = 1; break;
    case 10: code = 2; break;
    case 11: code = 3; break;
    case 100: code = 4; break;
    case 101: code = 5; break;
    case 110: code = 6; break;
    default: code = 0; break;
    }
    P03_CHECK(display == factorForCode(code).text, hex(bits) + " gave " + display);
}

// The flags start as `before`, so one that was not assigned can be recognized; running with both
// starting values keeps a wrongly written flag from matching by chance.
void checkTrataSWB(const std::string& bits, bool before)
{
    bool f[6] = {before, before, before, before, before, before};
    std::optional<std::string> error;
    try {
        // Assigned in the order paridade_par, auto_zerado, motion, sobrecarga, negativo, liquido.
        p03::Trata_SWB(bits, f[5], f[4], f[3], f[2], f[1], f[0]);
    } catch (const p03::ContractError& e) {
        checkContract(e, "Trata_SWB", bits);
        for (bool v : f)
            P03_CHECK(v == before, hex(bits));
        return;
    } catch (const p03::ConvertError& e) {
        error = e.what();
    }
    // Listed in assignment order, so positions[k] belongs to f[k]. Position p holds bit 8 - p:
    // auto_zerado at 2 is bit 6. Positions 3 and 4 are not tested.
    static const std::size_t positions[6] = {1, 2, 5, 6, 7, 8};
    checkFlags(bits, positions, f, before, error, "Trata_SWB");
}

void checkTrataSWC(const std::string& bits, bool before)
{
    bool f[3] = {before, before, before};
    std::optional<std::string> error;
    try {
        // The arguments run opposite to the assignment order, so f[0] is the parity flag, which is
        // assigned first, and f[2] the print key.
        p03::Trata_SWC(bits, f[2], f[1], f[0]);
    } catch (const p03::ContractError& e) {
        checkContract(e, "Trata_SWC", bits);
        for (bool v : f)
            P03_CHECK(v == before, hex(bits));
        return;
    } catch (const p03::ConvertError& e) {
        error = e.what();
    }
    // Positions 1, 4 and 5 are bits 7, 4 and 3, the masks 0x80, 0x10 and 8 in checkStatusByte.
    static const std::size_t positions[3] = {1, 4, 5};
    checkFlags(bits, positions, f, before, error, "Trata_SWC");
}

// Within the contract: bit texts that Trata_Buffer made decode without failing, to the meaning of
// the status byte's bits.
void checkStatusByte(unsigned char b, const std::string& bits)
{
    // No try block here: bits made from a byte hold only '0' and '1', so any exception is a
    // failure and ends the run.
    std::string display, incremento;
    bool par = false;
    p03::Trata_SWA(bits, display, incremento, par);
    P03_CHECK(display == factorForCode(b & 7u).text && incremento == incrementForCode(b >> 3)
                  && par == bool(b & 0x80),
              bits);
    // Left without starting values, so the call has to assign all six before they are read below.
    bool liquido, negativo, sobrecarga, motion, autoZerado, parB;
    p03::Trata_SWB(bits, liquido, negativo, sobrecarga, motion, autoZerado, parB);
    P03_CHECK(liquido == bool(b & 1) && negativo == bool(b & 2) && sobrecarga == bool(b & 4)
                  && motion == bool(b & 8) && autoZerado == bool(b & 0x40) && parB == bool(b & 0x80),
              bits);
    bool tecla, expandido, parC;
    p03::Trata_SWC(bits, tecla, expandido, parC);
    P03_CHECK(tecla == bool(b & 8) && expandido == bool(b & 0x10) && parC == bool(b & 0x80), bits);
}

// The first three characters become bit texts, the next six the weight and the six after them the
// tare. Only a text shorter than three may be refused, and then none of the five outputs may
// change.
void checkTrataBuffer(const std::string& text)
{
    std::string swa = kUntouched, swb = kUntouched, swc = kUntouched, peso = kUntouched,
                tara = kUntouched;
    try {
        p03::Trata_Buffer(text, swa, swb, swc, peso, tara);
    } catch (const p03::ContractError& e) {
        P03_CHECK(text.size() < 3, "refused " + hex(text));
        P03_CHECK(e.what() == "Trata_Buffer: buffer of " + std::to_string(text.size())
                                  + " characters is shorter than the 3 status characters",
                  e.what());
        P03_CHECK(swa == kUntouched && swb == kUntouched && swc == kUntouched && peso == kUntouched
                      && tara == kUntouched,
                  hex(text));
        return;
    }
    P03_CHECK(text.size() >= 3, "took " + hex(text));
    // Short texts give short or empty fields rather than a failure: with 11 characters peso has
    // six and tara two. The test on `from` matters because substr throws when it starts beyond the
    // end.
    const auto field = [&](std::size_t from) {
        return from < text.size() ? text.substr(from, 6) : std::string();
    };
    P03_CHECK(swa == bits8(static_cast<unsigned char>(text[0])) && swb == bits8(static_cast<unsigned char>(text[1]))
                  && swc == bits8(static_cast<unsigned char>(text[2])),
              hex(text));
    P03_CHECK(peso == field(3) && tara == field(9), hex(text) + " gave " + hex(peso) + " / " + hex(tara));
    // Each of the three bytes goes through all three status routines, whatever its place in the
    // buffer.
    for (std::size_t i = 0; i < 3; ++i)
        checkStatusByte(static_cast<unsigned char>(text[i]), i == 0 ? swa : i == 1 ? swb : swc);
}

void checkTexts(const std::string& bytes)
{
    P03_CHECK(p03::cp1252ToUtf8(bytes) == utf8FromWindows1252(bytes), hex(bytes));
    const std::string shown = p03::displayText(bytes);
    // The exact comparison relies on the model in terminalText; the check after it tests a
    // property of the output itself, so it does not depend on that model.
    P03_CHECK(shown == terminalText(bytes), hex(bytes) + " gave " + shown);
    P03_CHECK(safeOnTerminal(shown, false), hex(bytes) + " gave " + shown);
}

}  // namespace

// The order of reads from `input` gives each byte its meaning; changing it makes saved inputs
// exercise different cases.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    const auto valor = static_cast<std::int32_t>(input.u32());
    // Bit 7 selects a full 32-bit size. Otherwise the low six bits less 16 give -16 to 47, which
    // reaches both the negative and the refused sizes: 0x15 gives 5.
    const std::uint8_t t = input.byte();
    // Mostly sizes around the useful 0-31, sometimes any 32-bit size.
    const std::int32_t tamanho = (t & 0x80) ? static_cast<std::int32_t>(input.u32())
                                            : static_cast<std::int32_t>(t & 0x3f) - 16;
    // Bit 6 lies outside the size mask, so it varies independently of a small tamanho.
    const bool before = t & 0x40;
    const std::string text = input.rest();

    checkIntToBin(valor, tamanho);
    checkRemoveInvalidos(text);
    checkTrataBuffer(text);
    checkTrataSWA(text);
    checkTrataSWB(text, before);
    checkTrataSWC(text, before);
    checkToInteger(text);
    // A long text rarely forms a 32-bit integer. Twelve characters leave room for a sign and ten
    // digits, so values near the limits can come up.
    checkToInteger(text.substr(0, 12));
    checkTexts(text);
    return 0;
}
