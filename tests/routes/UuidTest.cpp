/*
 * Draws UUIDs repeatedly and checks their text form in one test, and their uniqueness and the
 * spread of their first digit in the other.
 */
#include "routes/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quavella {
namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

TEST(RandomUUID, IsCanonicalUpperCaseVersion4) {
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = randomUUID();
        // A fatal check, so that a shorter string ends the test before positions 14 and 19 are
        // read.
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        for (std::size_t k = 0; k < uuid.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                ASSERT_EQ(uuid[k], '-') << uuid;
            else
                ASSERT_TRUE(isUpperHex(uuid[k])) << uuid;
        }
        EXPECT_EQ(uuid[14], '4') << uuid;                                    // version nibble
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;  // RFC 4122 variant
    }
}

TEST(RandomUUID, DrawsAreDistinctAndCoverEveryRandomNibble) {
    std::set<std::string> seen;
    std::set<char> nibbles;
    for (int i = 0; i < 2000; ++i) {
        const std::string uuid = randomUUID();
        seen.insert(uuid);
        nibbles.insert(uuid[0]);
    }
    EXPECT_EQ(seen.size(), 2000u);
    // The first digit is random in version 4; with 2000 draws, about 125 per value, missing one of
    // the 16 by chance is practically impossible.
    EXPECT_EQ(nibbles.size(), 16u);  // the random bits are not stuck
}

}  // namespace
}  // namespace quavella
