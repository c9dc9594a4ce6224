#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// Texts of received bytes. Everything on the line is Windows-1252; screens, terminals and JSON
// want UTF-8. Each byte is converted once, where it is put into a UTF-8 text.
namespace p03 {

// The Unicode character of a Windows-1252 byte: 0x80-0x9F as that code page has them (the five it
// leaves undefined as the C1 controls of the same value, as Windows does), every other byte as
// Latin-1.
inline constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
inline constexpr char16_t windows1252(unsigned char byte)
{
    return (byte >= 0x80 && byte < 0xA0) ? kWindows1252High[byte - 0x80] : char16_t(byte);
}

// Every byte as its Windows-1252 character. The five codes that code page leaves undefined map
// to the C1 controls of the same value, as Windows does. This is how the reader's window shows
// what it received.
std::string cp1252ToUtf8(std::string_view bytes);
void appendCp1252ToUtf8(std::string& out, std::string_view bytes);

// Every byte as a terminal shows it safely and every font can draw it: the characters 32-126 as
// they are, the control codes by their ASCII names in angle brackets ("<STX>", "<ESC>", "<DEL>"),
// the five codes Windows-1252 leaves undefined in hex ("<81>"), every other byte as its
// Windows-1252 character. A device's bytes can then never move a terminal's cursor or rewrite its
// screen. This is how p03 prints received text and how the simulator shows the frame it sent.
std::string displayText(std::string_view bytes);
// Bytes as two lower-case hex digits each, separated by blanks: "02 2c 31".
std::string hexBytes(std::string_view bytes);
void appendDisplayText(std::string& out, std::string_view bytes);

// Text that comes from outside (a line of a file, a value typed, a file's name) as a message shows
// it: valid UTF-8 as it is, since that is how names and files are written here; control codes
// (C1 ones too) and every byte that is not UTF-8 as displayText shows a received byte; cut after
// `most` characters with "…". No text given to p03 can then act on the terminal, cut its message
// short at a NUL, or make it endless.
inline constexpr std::size_t kMostShown = 64;
std::string outsideText(std::string_view text, std::size_t most = kMostShown);
// The same in single quotes, as messages quote what they refuse: 'ramp'.
std::string quotedText(std::string_view text, std::size_t most = kMostShown);

// Printable ASCII only (32-126): text that both forms above write as it is.
inline bool isPlainAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

}  // namespace p03
