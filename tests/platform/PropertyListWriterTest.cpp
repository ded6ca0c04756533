/*
 * Checks the XML property list writer against one literal document, by reading its output back,
 * and by what it refuses. xmlPropertyList returns a text and a problem; when a problem is
 * reported, the tests expect the text to be empty. The round trip leans on PlistReader, so the
 * last test proves that this reader turns down malformed input: a lenient one would let escaping
 * mistakes pass.
 */
#include "platform/launchagent/PropertyListWriter.h"

#include <gtest/gtest.h>

#include "support/PlistReader.h"

namespace quavella {
namespace {

using test::PlistReader;

TEST(PropertyListWriterTest, WritesDocumentWithSortedKeysAndTabIndentation) {
    // Key b is listed before a to show the sorting. Empty containers shrink to a single
    // self-closing tag, while an empty string keeps an opening and a closing one.
    const Dictionary root{
        {"b", DescriptionArray{"one", false, DescriptionArray{}}},
        {"a", true},
        {"c", Dictionary{}},
        {"d", Dictionary{{"inner", ""}}},
    };
    EXPECT_EQ(xmlPropertyList(root).text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>a</key>\n"
              "\t<true/>\n"
              "\t<key>b</key>\n"
              "\t<array>\n"
              "\t\t<string>one</string>\n"
              "\t\t<false/>\n"
              "\t\t<array/>\n"
              "\t</array>\n"
              "\t<key>c</key>\n"
              "\t<dict/>\n"
              "\t<key>d</key>\n"
              "\t<dict>\n"
              "\t\t<key>inner</key>\n"
              "\t\t<string></string>\n"
              "\t</dict>\n"
              "</dict>\n"
              "</plist>\n");
}

// Whatever XML can carry comes back exactly from a strict reader, line ends included.
TEST(PropertyListWriterTest, TextInKeysAndStringsSurvivesARoundTrip) {
    // Text that already looks like an entity must come back unchanged, so its ampersand is escaped
    // like any other: five characters in, five out.
    for (const std::string text : {"/opt/A & B/<bin>", "&amp;", "a<b>c", "</string>", "]]>", "\"quoted\" 'x'",
                                   "cr\rlf\ncrlf\r\ntab\t", "\r", "Jos\u00e9 \u266b \U0001F600", "\u2028\uFFFD"}) {
        SCOPED_TRACE(text);
        const Dictionary root{{text, DescriptionArray{text}}};
        const XMLPropertyList plist = xmlPropertyList(root);
        EXPECT_EQ(plist.problem, "");
        const auto parsed = PlistReader::parse(plist.text);
        ASSERT_TRUE(parsed) << plist.text;
        EXPECT_EQ(*parsed, DescriptionValue(root));
    }
}

// What XML cannot carry fails the document, in a key as in a string, rather than give a file no reader takes.
TEST(PropertyListWriterTest, TextXMLCannotCarryFailsTheWholeDocument) {
    // The length passed with the NUL case matters: without it the string would end before the NUL
    // and be plain valid text. U+FFFE is sound UTF-8 that XML still excludes, hence the first
    // reason and not the second. The last three are an overlong slash, the surrogate U+D800 and a
    // three-byte sequence missing its final byte.
    const std::pair<std::string, std::string> cases[] = {
        {"a\x01b", "it contains a character XML cannot carry"},
        {std::string("nul\0", 4), "it contains a character XML cannot carry"},
        {"esc\x1b[0m", "it contains a character XML cannot carry"},
        {"\xef\xbf\xbe", "it contains a character XML cannot carry"},  // U+FFFE
        {"latin1 caf\xe9", "it is not valid UTF-8"},
        {"overlong \xc0\xaf", "it is not valid UTF-8"},
        {"surrogate \xed\xa0\x80", "it is not valid UTF-8"},
        {"cut \xe2\x99", "it is not valid UTF-8"},
    };
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(text);
        // In the array a good string precedes the bad one, so the empty text below shows that no
        // partial document is handed out.
        for (const Dictionary& root : {Dictionary{{"k", DescriptionArray{"fine", text}}}, Dictionary{{text, true}}}) {
            const XMLPropertyList plist = xmlPropertyList(root);
            EXPECT_EQ(plist.problem, why);
            EXPECT_EQ(plist.text, "");
        }
    }
}

// The escaping test above only proves something if the reader refuses what a careless writer produces.
TEST(PropertyListWriterTest, ReaderRejectsMalformedDocuments) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    // Control case: the same head with a sound body parses, so the failures below come from the
    // bodies alone.
    ASSERT_TRUE(PlistReader::parse(head + "<dict><key>k</key><string>a &amp; b</string></dict></plist>"));
    for (const std::string body : {
             "<dict><key>k</key><string>a & b</string></dict></plist>",
             "<dict><key>k</key><string>a < b</string></dict></plist>",
             "<dict><key>a&b</key><true/></dict></plist>",
             "<dict><key>k</key><true/><key>k</key><false/></dict></plist>",
             "<dict><key>k</key></dict></plist>",
             "<dict><true/></dict></plist>",
             "<array><string>x</string></plist>",
             "<integer>1</integer></plist>",
             "<true/></plist>trailing",
             "<true/>",
             "<dict><key>k</key><string>a\x01b</string></dict></plist>",
             "<dict><key>k</key><string>caf\xe9</string></dict></plist>",
             "<dict><key>k</key><string>&#1;</string></dict></plist>",
             "<dict><key>k</key><string>&#xD800;</string></dict></plist>",
         }) {
        EXPECT_FALSE(PlistReader::parse(head + body)) << body;
    }
    // As any XML reader, it takes a bare carriage return for a line feed: a writer must escape it.
    EXPECT_EQ(PlistReader::parse(head + "<string>a\rb\r\nc</string></plist>"), DescriptionValue("a\nb\nc"));
    // A carriage return given as a character reference survives, unlike a bare one; hexadecimal 41
    // is the letter A.
    EXPECT_EQ(PlistReader::parse(head + "<string>a&#13;b&#x41;</string></plist>"), DescriptionValue("a\rbA"));
}

}  // namespace
}  // namespace quavella
