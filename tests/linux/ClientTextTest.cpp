/*
 * Checks the cleaning of text supplied by clients: control characters vanish, each malformed byte
 * becomes U+FFFD (ef bf bd), and the length is limited.
 */
#include "platform/linux/ClientText.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

TEST(ClientText, ControlCharactersGoMalformedTextIsReplacedAndLongTextIsCut) {
    struct Case {
        std::string text;
        std::string cleaned;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: the e of
    // "end" would otherwise extend \x9b.
    const Case cases[] = {
        {"Tone Player", "Tone Player"},
        {"\x1b[31mred\a", "[31mred"},
        {"tab\there\nnew\rline\x7f", "tabherenewline"},
        {"c1\xc2\x85\xc2\x9b" "end", "c1end"},             // NEL and CSI of the C1 set
        {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5"},
        {"bad\xff" "byte", "bad\xef\xbf\xbd" "byte"},
        {"cut\xe2\x80", "cut\xef\xbf\xbd\xef\xbf\xbd"},    // a sequence cut short
        {"over\xc0\xaflong", "over\xef\xbf\xbd\xef\xbf\xbdlong"},
        {"surrogate\xed\xa0\x80", "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {std::string("nul\0inside", 10), "nulinside"},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientText::cleaned(c.text), c.cleaned) << c.text;

    // Cut by characters, never inside one.
    std::string notes;
    for (int i = 0; i < 300; ++i) notes += "\xe2\x99\xaa";
    // The limit counts characters, and this note takes three bytes in UTF-8.
    EXPECT_EQ(ClientText::cleaned(notes).size(), ClientText::kLongest * 3);
    EXPECT_EQ(ClientText::cleaned(std::string(8 << 20, 'x')), std::string(ClientText::kLongest, 'x'));
    // Text with nothing left after cleaning gives no value instead of an empty string.
    EXPECT_EQ(ClientText::cleanedOrNone(std::string("\a\b")), std::nullopt);
}

}  // namespace
}  // namespace quavella
