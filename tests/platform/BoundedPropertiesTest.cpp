/*
 * Checks that BoundedProperties::add shortens long values without splitting a UTF-8 character and
 * drops entries whose key is too long.
 */
#include "platform/pipewire/BoundedProperties.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

TEST(BoundedProperties, ValuesAreCutAtACharacterAndOverlongKeysLeftOut) {
    const std::size_t longest = BoundedProperties::kLongestValue;
    PipeWireProperties props;
    BoundedProperties::add(props, "application.name", "Tone Player");
    BoundedProperties::add(props, "media.name", std::string(8 << 20, 'x'));
    // "é" (2 bytes) and "♪" (3 bytes) that the limit would split go whole.
    BoundedProperties::add(props, "a", std::string(longest - 1, 'a') + "\xc3\xa9");
    BoundedProperties::add(props, "b", std::string(longest - 2, 'b') + "\xe2\x99\xaa" + "tail");
    BoundedProperties::add(props, "c", std::string(longest - 3, 'c') + "\xe2\x99\xaa" + "tail");
    BoundedProperties::add(props, std::string(BoundedProperties::kLongestKey + 1, 'k'), "value");
    BoundedProperties::add(props, std::string(BoundedProperties::kLongestKey, 'k'), "value");

    EXPECT_EQ(props.at("application.name"), "Tone Player");
    EXPECT_EQ(props.at("media.name"), std::string(longest, 'x'));
    EXPECT_EQ(props.at("a"), std::string(longest - 1, 'a'));
    EXPECT_EQ(props.at("b"), std::string(longest - 2, 'b'));
    EXPECT_EQ(props.at("c"), std::string(longest - 3, 'c') + "\xe2\x99\xaa");
    // Seven were added; the one with a key one byte over the limit is missing.
    EXPECT_EQ(props.size(), 6u);
    EXPECT_EQ(props.count(std::string(BoundedProperties::kLongestKey, 'k')), 1u);
}

}  // namespace
}  // namespace quavella
