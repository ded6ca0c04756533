#include "platform/launchagent/PropertyListWriter.h"

#include <gtest/gtest.h>

#include "support/PlistReader.h"

namespace quavella {
namespace {

using test::PlistReader;

TEST(PropertyListWriterTest, WritesDocumentWithSortedKeysAndTabIndentation) {
    const Dictionary root{
        {"b", DescriptionArray{"one", false, DescriptionArray{}}},
        {"a", true},
        {"c", Dictionary{}},
        {"d", Dictionary{{"inner", ""}}},
    };
    EXPECT_EQ(xmlPropertyList(root),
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

TEST(PropertyListWriterTest, MarkupCharactersInKeysAndStringsSurviveARoundTrip) {
    for (const std::string text : {"/opt/A & B/<bin>", "&amp;", "a<b>c", "</string>", "]]>", "\"quoted\" 'x'"}) {
        SCOPED_TRACE(text);
        const Dictionary root{{text, DescriptionArray{text}}};
        const auto parsed = PlistReader::parse(xmlPropertyList(root));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, DescriptionValue(root));
    }
}

// The escaping test above only proves something if the reader refuses what a careless writer produces.
TEST(PropertyListWriterTest, ReaderRejectsMalformedDocuments) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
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
         }) {
        EXPECT_FALSE(PlistReader::parse(head + body)) << body;
    }
}

}  // namespace
}  // namespace quavella
