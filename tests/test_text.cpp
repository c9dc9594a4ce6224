// The two texts of received bytes: as the reader's window shows them, and as a terminal may.
#include "p03_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace p03;
using namespace std::string_literals;

namespace {

// Each row feeds the same bytes to both functions, so a change to one of them shows up beside the
// result the other still gives.
TEST(Text, EveryKindOfByte)
{
    // The literals with the s suffix keep their NUL byte; as a plain literal the string would end
    // at the leading \x00 and the row would test an empty text.
    struct {
        const char* what;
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
    // The literal is split because a hex escape takes every hex digit after it: "\x1b12" would be
    // one oversized escape, not ESC followed by "12".
    appendDisplayText(out, "00\x1b" "12");
    appendCp1252ToUtf8(out, " \x80");
    EXPECT_EQ(out, "Peso = 00<ESC>12 \u20AC");
}

}  // namespace
