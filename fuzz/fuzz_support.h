#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Helpers shared by the fuzz targets: reading the fuzzer's bytes as choices, failing loudly, and
// the expected values of the protocol written out independently of the code under test.
namespace p03fuzz {

// The fuzzer's bytes read front to back as the choices of one run; past the end every read is zero,
// so any input, however short, is a valid run.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    std::size_t remaining() const { return m_size - m_pos; }
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::uint32_t u32() { return std::uint32_t(u16()) | std::uint32_t(u16()) << 16; }
    std::string bytes(std::size_t n)
    {
        if (n > remaining())
            n = remaining();
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }
    // A text whose length is the next two bytes, cut to what is left.
    std::string text() { return bytes(u16()); }
    std::string rest() { return bytes(remaining()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

[[noreturn]] inline void fail(const char* file, int line, const char* condition, std::string_view detail)
{
    std::fprintf(stderr, "%s:%d: broken: %s\n  %.*s\n", file, line, condition, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// detail is only built when the check fails, so it costs nothing on the fuzzer's hot path.
#define P03_CHECK(condition, detail)                                                             \
    do {                                                                                         \
        if (!(condition))                                                                        \
            ::p03fuzz::fail(__FILE__, __LINE__, #condition, (detail));                           \
    } while (false)

// An exception's message as what() gives it: a C string, so it ends at the first NUL of the text
// it quotes.
inline std::string asWhat(const std::string& message)
{
    return message.substr(0, message.find('\0'));
}

inline bool isRemovedCode(char c)
{
    return c == 0 || c == 2 || c == 10 || c == 13 || c == 17;
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool allDigits(const std::string& s)
{
    for (char c : s) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// The 8-character bit text of a status byte, most significant bit first.
inline std::string bits8(unsigned char b)
{
    std::string s(8, '0');
    for (int i = 0; i < 8; ++i) {
        if (b & (0x80 >> i))
            s[static_cast<std::size_t>(i)] = '1';
    }
    return s;
}

// Display factor text and the power of ten it stands for, by the 3-bit code of SWA bits 0-2.
struct Factor {
    const char* text;
    int exponent;
};
inline Factor factorForCode(unsigned code)
{
    switch (code & 7u) {
    case 1: return {"10", 1};
    case 2: return {"1", 0};
    case 3: return {"0,1", -1};
    case 5: return {"0,001", -3};
    case 6: return {"0,0001", -4};
    default: return {"0,01", -2};  // 4, and the codes 0 and 7 no scale sends
    }
}

// Increment text by the 2-bit code of SWA bits 3-4.
inline const char* incrementForCode(unsigned code)
{
    switch (code & 3u) {
    case 2: return "2";
    case 3: return "5";
    default: return "1";
    }
}

// Six weight digits times 10^exponent as the reader writes it: no leading zeros but one before the
// separator, no trailing zeros after it, no separator for a whole value.
inline std::string formattedWeight(const std::string& digits, int exponent, const std::string& sep)
{
    std::string s = digits;
    const auto first = s.find_first_not_of('0');
    if (first == std::string::npos)
        return "0";
    s.erase(0, first);
    if (exponent >= 0)
        return s + std::string(static_cast<std::size_t>(exponent), '0');
    const std::size_t fraction = static_cast<std::size_t>(-exponent);
    if (s.size() <= fraction)
        s.insert(0, fraction + 1 - s.size(), '0');
    std::string whole = s.substr(0, s.size() - fraction);
    std::string part = s.substr(s.size() - fraction);
    while (!part.empty() && part.back() == '0')
        part.pop_back();
    return part.empty() ? whole : whole + sep + part;
}

inline const char* word(bool flag)
{
    return flag ? "True" : "False";
}

// Windows-1252 decoded into UTF-8: 0x80-0x9F by the code page's table (its five undefined codes
// as the C1 controls of the same value), every other byte as the Latin-1 character of its value.
inline std::string utf8FromWindows1252(const std::string& bytes)
{
    static const unsigned kHigh[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    for (unsigned char b : bytes) {
        const unsigned u = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Received bytes as a terminal must be shown them: the control codes 0-31 and 127 by their ASCII
// names in angle brackets, the five codes Windows-1252 leaves undefined as two hex digits in
// angle brackets, everything else decoded from Windows-1252.
inline std::string terminalText(const std::string& bytes)
{
    static const char* const kNames[32] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT",  "LF",
        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string out;
    for (unsigned char b : bytes) {
        if (b < 32)
            out += std::string("<") + kNames[b] + ">";
        else if (b == 127)
            out += "<DEL>";
        else if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            out += std::string("<") + "0123456789ABCDEF"[b >> 4] + "0123456789ABCDEF"[b & 15] + ">";
        else
            out += utf8FromWindows1252(std::string(1, static_cast<char>(b)));
    }
    return out;
}

// No code a terminal acts on: nothing below 32 but the line breaks allowed, no DEL, and no C1
// control (U+0080-U+009F, 0xC2 0x80-0x9F in UTF-8).
inline bool safeOnTerminal(const std::string& utf8, bool lineBreaks)
{
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c < 32 && !(lineBreaks && c == '\n')) || c == 127)
            return false;
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)
            return false;
    }
    return true;
}

// The lines of a text joined by '\n' (views into the text, which must outlive them), and back.
// Views, because the receive logic's target splits two listings of every batch: copying them a
// character at a time was a third of its time under the sanitizers.
inline std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    lines.reserve(24);
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return lines;
        start = end + 1;
    }
}

inline std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : "\n") + lines[i];
    return text;
}

}  // namespace p03fuzz
