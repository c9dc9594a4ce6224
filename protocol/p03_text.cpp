/*
 * Turns raw line bytes and outside text into UTF-8 that can be shown. Two 256-entry tables, built
 * at compile time, hold what each byte becomes: the plain Windows-1252 form and the display form
 * with control codes spelled out. One loop, appendThrough, runs either table over a byte string,
 * and the public functions choose the table. Outside text is first tried as UTF-8, and whatever
 * fails that goes byte by byte through the display table.
 */
#include "p03_text.h"

#include <array>
#include <cstdint>

namespace p03 {

namespace {

// What one byte becomes: at most five characters ("<STX>") or three bytes of UTF-8.
struct ByteText {
    char text[5] = {};
    std::uint8_t size = 0;
    bool asIs = false;  // the byte itself, so that runs of such bytes are copied whole
};

using ByteTable = std::array<ByteText, 256>;

// The ASCII names of the control codes, as a serial-line user reads them.
constexpr std::string_view kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Three bytes are enough because a char16_t code never exceeds 0xFFFF: 0x20AC becomes E2 82 AC.
constexpr ByteText utf8(char16_t code)
{
    ByteText t;
    if (code < 0x80) {
        t.text[0] = static_cast<char>(code);
        t.size = 1;
    } else if (code < 0x800) {
        t.text[0] = static_cast<char>(0xC0 | (code >> 6));
        t.text[1] = static_cast<char>(0x80 | (code & 0x3F));
        t.size = 2;
    } else {
        t.text[0] = static_cast<char>(0xE0 | (code >> 12));
        t.text[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        t.text[2] = static_cast<char>(0x80 | (code & 0x3F));
        t.size = 3;
    }
    return t;
}

// The name may have three characters at most, since the brackets take two of the five places in
// text: "STX" fills it exactly.
constexpr ByteText named(std::string_view name)
{
    ByteText t;
    t.text[t.size++] = '<';
    for (char c : name)
        t.text[t.size++] = c;
    t.text[t.size++] = '>';
    return t;
}

constexpr ByteTable kWindows1252 = [] {
    ByteTable table{};
    for (unsigned b = 0; b < 256; ++b) {
        table[b] = utf8(windows1252(b));
        table[b].asIs = b < 0x80;
    }
    return table;
}();

constexpr ByteTable kDisplay = [] {
    constexpr char hex[] = "0123456789ABCDEF";
    ByteTable table = kWindows1252;
    for (unsigned b = 0; b < 256; ++b) {
        const char16_t code = windows1252(b);
        if (b < 0x20)
            table[b] = named(kControlNames[b]);
        else if (b == 0x7F)
            table[b] = named("DEL");
        else if (code >= 0x80 && code < 0xA0) {  // a C1 control: a byte Windows-1252 leaves undefined
            const char digits[2] = {hex[b >> 4], hex[b & 0xF]};
            table[b] = named({digits, 2});
        }
        // Control codes and DEL have to stay out of the runs, or appendThrough would copy them raw
        // instead of writing their names.
        table[b].asIs = b >= 0x20 && b < 0x7F;
    }
    return table;
}();

// Alternates between copying a run of asIs bytes whole and writing one table entry. With kDisplay,
// the bytes 'A' 'B' 02 'C' give "AB", then "<STX>", then "C". The bytes must not be a view into
// out, whose buffer may move as it grows.
void appendThrough(const ByteTable& table, std::string& out, std::string_view bytes)
{
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = i;
        while (run < n && table[static_cast<unsigned char>(bytes[run])].asIs)
            ++run;
        out.append(bytes.data() + i, run - i);
        // The run reached the end, so there is no byte at run left to look up.
        if (run == n)
            break;
        const ByteText& t = table[static_cast<unsigned char>(bytes[run])];
        out.append(t.text, t.size);
        i = run + 1;
    }
}

}  // namespace

void appendCp1252ToUtf8(std::string& out, std::string_view bytes)
{
    appendThrough(kWindows1252, out, bytes);
}

std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    appendCp1252ToUtf8(out, bytes);
    return out;
}

void appendDisplayText(std::string& out, std::string_view bytes)
{
    appendThrough(kDisplay, out, bytes);
}

std::string displayText(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    appendDisplayText(out, bytes);
    return out;
}

namespace {

// The length of the UTF-8 sequence at the start of text and its code point; 0 when it is none
// (a stray continuation byte, a sequence cut short, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8Sequence(std::string_view text, char32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty.
    const unsigned char first = byte(0);
    std::size_t size = 0;
    // C0 and C1 are left out because they could only start overlong forms.
    if (first >= 0xC2 && first <= 0xDF) {
        size = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        size = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        size = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    if (text.size() < size)
        return 0;
    for (std::size_t i = 1; i < size; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Indexed by size, the smallest code that needs that many bytes: E0 80 80 decodes to 0, below
    // 0x800, and is refused.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[size] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return size;
}

}  // namespace

std::string outsideText(std::string_view text, std::size_t most)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    for (std::size_t shown = 0; i < text.size() && shown < most; ++shown) {
        char32_t code = 0;
        // ASCII is given size 0 on purpose, so that it takes the display path, where control codes
        // get their names.
        const std::size_t size = static_cast<unsigned char>(text[i]) < 0x80 ? 0 : utf8Sequence(text.substr(i), code);
        if (size == 0) {
            appendDisplayText(out, text.substr(i, 1));
            // Only one byte is passed over, so a valid character right after a broken sequence is
            // still recognised.
            ++i;
            continue;
        }
        // ASCII never gets here, so this catches 0x80-0x9F: C2 85 is shown as "<85>".
        if (code < 0xA0) {  // a C1 control, which some terminals obey as ESC and a letter
            const char name[] = {'<', hex[code >> 4], hex[code & 0xF], '>'};
            out.append(name, sizeof name);
        } else {
            out.append(text.substr(i, size));
        }
        i += size;
    }
    // Input is left only when the limit stopped the loop; a text of exactly most characters gets
    // no ellipsis.
    if (i < text.size())
        out += "\u2026";
    return out;
}

std::string quotedText(std::string_view text, std::size_t most)
{
    return "'" + outsideText(text, most) + "'";
}

std::string hexBytes(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    // The unsigned type keeps b >> 4 within 0-15 for bytes from 0x80 up.
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

}  // namespace p03
