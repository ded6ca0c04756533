/*
 * Feeds a table of strings to TerminalText::escaped: printable text of many scripts passes
 * unchanged, while control characters, direction marks, the line separator and bytes that are not
 * valid UTF-8 turn into visible backslash escapes.
 */
#include "control/TerminalText.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

TEST(TerminalText, EscapesWhatWouldSteerTheTerminalAndNothingElse) {
    // Literals are split after a hex escape where the next character is itself a hex digit, which
    // C++ would read into the escape. The explicit length 5 keeps the NUL and the x behind it.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Firefox", "Firefox"},
        {"Ōkami 🎵 日本語 عربي", "Ōkami 🎵 日本語 عربي"},
        {"\x1b[31mred\a", "\\x1b[31mred\\x07"},  // colour and bell
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b" "2J", "\\u009b2J"},                          // C1 control sequence introducer
        {"\xe2\x80\xae" "evil.exe", "\\u202eevil.exe"},           // right-to-left override
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},        // isolates
        {"\xe2\x80\x8f\xd8\x9c", "\\u200f\\u061c"},              // marks
        {"line\xe2\x80\xa8next", "line\\u2028next"},
        {"\xff\x9b", "\\xff\\x9b"},                              // not UTF-8
        {"\xe2\x80", "\\xe2\\x80"},                              // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                              // overlong
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(TerminalText::escaped(c.text), c.shown);
    }
}

}  // namespace
}  // namespace quavella
