// The two texts of received bytes: as the reader's window shows them, and as a terminal may.
#include "p03_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace p03;
using namespace std::string_literals;

namespace {

// Each row sends the same bytes through both conversions. The window's text passes control bytes
// on as they are, while the terminal's spells them out by name, or as two hex digits for the five
// codes Windows-1252 leaves undefined: 0x1b stays 0x1b in one and becomes <ESC> in the other.
TEST(Text, EveryKindOfByte)
{
    struct {
        const char* what;
        // A std::string, so that a row may hold NUL bytes. Such rows need the s suffix: a plain
        // literal would end at its first NUL, and "\x00\x02" would arrive empty.
        std::string bytes;
        std::string window;    // cp1252ToUtf8
        std::string terminal;  // displayText
    } cases[] = {
        {"printable ASCII", " az~09<>", " az~09<>", " az~09<>"},
        {"framing and line codes", "\x00\x02\x0a\x0d\x11"s, "\x00\x02\x0a\x0d\x11"s,
         "<NUL><STX><LF><CR><DC1>"},
        {"escape sequence", "\x1b[2J", "\x1b[2J", "<ESC>[2J"},
        {"bell, tab, unit separator, delete", "\x07\x09\x1f\x7f", "\x07\x09\x1f\x7f",
         "<BEL><HT><US><DEL>"},
        {"Windows-1252 in 0x80-0x9F", "\x80\x85\x9f", "\u20AC\u2026\u0178", "\u20AC\u2026\u0178"},
        {"the five undefined codes", "\x81\x8d\x8f\x90\x9d", "\u0081\u008D\u008F\u0090\u009D",
         "<81><8D><8F><90><9D>"},
        {"Latin-1 half", "\xa0\xe9\xff", "\u00A0\u00E9\u00FF", "\u00A0\u00E9\u00FF"},
        {"worked frame with its checksum", "\x02,1`001234000000\r\xa0",
         "\x02,1`001234000000\r\u00A0", "<STX>,1`001234000000<CR>\u00A0"},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1252ToUtf8(c.bytes), c.window) << c.what;
        EXPECT_EQ(displayText(c.bytes), c.terminal) << c.what;
    }
}

TEST(Text, AppendKeepsWhatIsThere)
{
    std::string out = "Peso = ";
    // The literal is in two pieces because a hex escape takes every hex digit that follows it:
    // "\x1b12" would be read as one escape, not as ESC and "12".
    appendDisplayText(out, "00\x1b" "12");
    appendCp1252ToUtf8(out, " \x80");
    EXPECT_EQ(out, "Peso = 00<ESC>12 \u20AC");
}

TEST(Text, OutsideTextCannotActOnTheTerminalNorGrowWithoutEnd)
{
    // 10 << 20 is 10,485,760 bytes, of which the row below expects 64 and an ellipsis.
    const std::string tenMegabytes(10 << 20, 'x');
    struct {
        const char* what;
        std::string text;
        // Counts characters of the text, not what they are shown as, and the ellipsis comes on
        // top. With 3, two ç and two ESC give both ç, one <ESC> (five characters for one) and the
        // ellipsis.
        std::size_t most;
        std::string shown;
    } cases[] = {
        {"plain", "ramp", 64, "ramp"},
        {"UTF-8 names stay as they are", "balan\u00E7a \u20AC \U0001F600", 64, "balan\u00E7a \u20AC \U0001F600"},
        {"an escape sequence that clears the screen and sets the title", "\x1b[2J\x1b]0;pwned\x07", 64,
         "<ESC>[2J<ESC>]0;pwned<BEL>"},
        {"a NUL does not end it", "a\0b"s, 64, "a<NUL>b"},
        {"line ends", "a\r\nb", 64, "a<CR><LF>b"},
        {"a C1 control written in UTF-8 (CSI)", "\u009B2J", 64, "<9B>2J"},
        {"bytes that are not UTF-8, read as Windows-1252", "balan\xe7" "a \x81 \xc3", 64, "balan\u00E7a <81> \u00C3"},
        {"an overlong form is no UTF-8", "\xc0\xaf", 64, "\u00C0\u00AF"},
        {"a surrogate is no UTF-8", "\xed\xa0\x80", 64, "\u00ED\u00A0\u20AC"},
        {"exactly as long as the most", "abcd", 4, "abcd"},
        {"longer: cut with an ellipsis", "abcde", 4, "abcd\u2026"},
        {"cut by characters, never inside one", "\u00E7\u00E7\x1b\x1b", 3, "\u00E7\u00E7<ESC>\u2026"},
        {"a 10 MB token", tenMegabytes, 64, std::string(64, 'x') + "\u2026"},
        {"empty", "", 64, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outsideText(c.text, c.most), c.shown) << c.what;
    EXPECT_EQ(quotedText("0x"), "'0x'");
}

}  // namespace
