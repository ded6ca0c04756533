/*
 * Checks the JSON text of the per-app settings map in both directions, and the record type the map
 * holds. A table of whole documents goes through parse, which must give either the exact map or
 * nothing; the serialize tests mostly write a map, parse the text again and compare, with volumes
 * compared by bit pattern where the sign of zero or the last digit matters. Both directions are
 * all or nothing: one bad record also costs its valid neighbours. The last tests cover record
 * equality and the conversion of raw channel numbers.
 */
#include "model/SettingsDocument.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace quavella {
namespace {

// The defaults after the volume match those of AppSetting, so record(1.0f) equals a default entry
// and a test spells out only the fields it is about.
AppSetting record(float volume, bool muted = false, std::optional<std::string> device = std::nullopt,
                  ChannelMode channels = ChannelMode::stereo) {
    return AppSetting{volume, muted, std::move(device), channels};
}

// Gives balanced brackets, for example "[[]]" for a depth of 2, so the result is valid JSON at any
// depth from 1 up.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct ParseCase {
    // Becomes part of the test's name, so it must be unique within the table and hold only
    // characters that GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::string document;
    std::optional<SettingsMap> expected;  // none: the whole document fails
};

// GoogleTest finds this overload through the argument's namespace and prints the case name;
// without it, a failure would show the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class SettingsDocumentParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SettingsDocumentParse, AcceptsOrRejectsWholeDocument) {
    const ParseCase& c = GetParam();
    auto parsed = SettingsDocument::parse(c.document);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.document;
    // Past the assertion above, no parsed map means that none was expected, so a rejected document
    // is finished here.
    if (!parsed) return;
    // The loop below walks only the expected keys, so this size check is what catches an extra
    // entry in the parsed map.
    ASSERT_EQ(parsed->size(), c.expected->size());
    for (const auto& [key, setting] : *c.expected) {
        auto it = parsed->find(key);
        ASSERT_NE(it, parsed->end()) << key;
        // The record comparison treats -0.0f and 0.0f as equal. Only the bits show whether
        // NegativeZeroVolume kept its sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(it->second.volume), std::bit_cast<std::uint32_t>(setting.volume));
        EXPECT_EQ(it->second, setting) << key;
    }
}

// The numeric cases sit at type limits. 3.5e38 fits a double but exceeds FLT_MAX (about 3.4028e38)
// and is rejected, while 1e-60 is too small for a float and becomes 0. 4294967296 is 2^32, which
// cut to 32 bits would be 0 and pass as stereo; 18446744073709551616 is 2^64, one more than an
// unsigned 64-bit integer holds. The channel value 1.0 fails although it is whole, because it is
// written as a float. EscapedKeyAndWhitespace also begins with a UTF-8 byte order mark, which is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsDocumentParse,
    testing::Values(
        // Accepted documents.
        ParseCase{"EmptyObject", "{}", SettingsMap{}},
        ParseCase{"EmptyRecordIsKeptAsDefaultEntry", R"({"a":{}})", SettingsMap{{"a", AppSetting{}}}},
        ParseCase{"NullMembersTakeDefaults",
                  R"({"a":{"volume":null,"muted":null,"deviceUID":null,"channels":null}})",
                  SettingsMap{{"a", AppSetting{}}}},
        ParseCase{"FullRecord", R"({"a":{"volume":0.5,"muted":true,"deviceUID":"dev","channels":2}})",
                  SettingsMap{{"a", record(0.5f, true, "dev", ChannelMode::right)}}},
        ParseCase{"UnknownMembersIgnored", R"({"a":{"gain":"x","extra":{"deep":[[1,2],{"b":null}]},"muted":true}})",
                  SettingsMap{{"a", record(1.0f, true)}}},
        ParseCase{"VolumeIsNotClamped", R"({"a":{"volume":2.5},"b":{"volume":-3}})",
                  SettingsMap{{"a", record(2.5f)}, {"b", record(-3.0f)}}},
        ParseCase{"VolumeRoundedToFloat", R"({"a":{"volume":0.1}})", SettingsMap{{"a", record(0.1f)}}},
        ParseCase{"VolumeAtFloatMax", R"({"a":{"volume":3.4028234663852886e38}})",
                  SettingsMap{{"a", record(FLT_MAX)}}},
        ParseCase{"VolumeUnderflowsToZero", R"({"a":{"volume":1e-60}})", SettingsMap{{"a", record(0.0f)}}},
        ParseCase{"NegativeZeroVolume", R"({"a":{"volume":-0.0}})", SettingsMap{{"a", record(-0.0f)}}},
        ParseCase{"EmptyDeviceUIDIsADevice", R"({"a":{"deviceUID":""}})", SettingsMap{{"a", record(1.0f, false, "")}}},
        ParseCase{"EscapedKeyAndWhitespace", "\xEF\xBB\xBF \n{ \"\\u00e9\\ud83d\\ude00\" : { \"channels\" : 1 } }\n",
                  SettingsMap{{"\xC3\xA9\xF0\x9F\x98\x80", record(1.0f, false, std::nullopt, ChannelMode::left)}}},
        // Rejected documents.
        ParseCase{"Empty", "", std::nullopt},
        ParseCase{"NotJSON", "{\"a\":{}", std::nullopt},
        ParseCase{"TrailingGarbage", "{} x", std::nullopt},
        ParseCase{"Comment", "{/* c */}", std::nullopt},
        ParseCase{"TopLevelArray", R"([{"volume":1}])", std::nullopt},
        ParseCase{"TopLevelString", R"("a")", std::nullopt},
        ParseCase{"MemberValueNumber", R"({"a":{},"b":1})", std::nullopt},
        ParseCase{"MemberValueNull", R"({"a":null})", std::nullopt},
        ParseCase{"MemberValueArray", R"({"a":[]})", std::nullopt},
        ParseCase{"MutedNumber", R"({"a":{},"b":{"muted":1}})", std::nullopt},
        ParseCase{"MutedString", R"({"a":{"muted":"true"}})", std::nullopt},
        ParseCase{"ChannelsThree", R"({"a":{"channels":3}})", std::nullopt},
        ParseCase{"ChannelsNegative", R"({"a":{"channels":-1}})", std::nullopt},
        ParseCase{"ChannelsFraction", R"({"a":{"channels":1.5}})", std::nullopt},
        ParseCase{"ChannelsFloatSyntax", R"({"a":{"channels":1.0}})", std::nullopt},
        ParseCase{"ChannelsBeyondInt32", R"({"a":{"channels":2147483648}})", std::nullopt},
        ParseCase{"ChannelsWrapsToZeroAs32Bit", R"({"a":{"channels":4294967296}})", std::nullopt},
        ParseCase{"ChannelsHugeUnsigned", R"({"a":{"channels":18446744073709551616}})", std::nullopt},
        ParseCase{"ChannelsString", R"({"a":{"channels":"0"}})", std::nullopt},
        ParseCase{"VolumeString", R"({"a":{"volume":"1"}})", std::nullopt},
        ParseCase{"VolumeBool", R"({"a":{"volume":true}})", std::nullopt},
        ParseCase{"VolumeBeyondFloat", R"({"a":{"volume":3.5e38}})", std::nullopt},
        ParseCase{"VolumeBeyondFloatNegative", R"({"a":{"volume":-1e39}})", std::nullopt},
        ParseCase{"VolumeBeyondDouble", R"({"a":{"volume":1e400}})", std::nullopt},
        ParseCase{"DeviceUIDNumber", R"({"a":{"deviceUID":5}})", std::nullopt},
        ParseCase{"InvalidUTF8InKey", "{\"\xFF\":{}}", std::nullopt},
        ParseCase{"OverlongUTF8InString", "{\"a\":{\"deviceUID\":\"\xC0\xAF\"}}", std::nullopt},
        ParseCase{"TruncatedUTF8", "{\"a\xE2\x82\":{}}", std::nullopt},
        ParseCase{"LoneSurrogateEscape", R"({"\ud800":{}})", std::nullopt},
        // The parser keeps its own stack: deep nesting in an ignored member is ignored like any other value.
        ParseCase{"DeepNestingInAnIgnoredMember", R"({"a":{"x":)" + nested(100'000) + "}}", SettingsMap{{"a", {}}}},
        ParseCase{"UnbalancedFarTooDeep", std::string(1'000'000, '['), std::nullopt}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(SettingsDocumentSerialize, RoundTripsVolumesBitForBit) {
    // Edge values come first: the largest magnitudes, the smallest normal and subnormal numbers,
    // both zeros, and fractions with no exact binary form.
    std::vector<float> volumes = {1.5f, 0.1f, FLT_MAX, -FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(),
                                  -0.0f, 0.0f, 1.0f / 3.0f, 0.99f};
    // The seed is fixed and the standard defines this generator's output, so a failing value turns
    // up again on the next run.
    std::mt19937 random(12345);
    while (volumes.size() < 20'000) {
        float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        // A random pattern can be a NaN or an infinity, which serialize refuses, so those are left
        // out.
        if (std::isfinite(value)) volumes.push_back(value);
        // Subnormals are rare among random bit patterns; add some explicitly.
        volumes.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random()) & 0x807FFFFFu));
    }
    // Volumes go through in documents of up to 1000 records. The filling loop can end at 20,000 or
    // 20,001 values; in the second case the last document holds a single record, which std::min
    // allows for.
    for (std::size_t start = 0; start < volumes.size(); start += 1000) {
        SettingsMap settings;
        for (std::size_t i = start; i < std::min(volumes.size(), start + 1000); ++i) {
            settings["k" + std::to_string(i)] = record(volumes[i]);
        }
        auto text = SettingsDocument::serialize(settings);
        ASSERT_TRUE(text);
        auto parsed = SettingsDocument::parse(*text);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->size(), settings.size());
        for (const auto& [key, setting] : settings) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(parsed->at(key).volume), std::bit_cast<std::uint32_t>(setting.volume))
                << key << " " << setting.volume;
        }
    }
}

// The records cover what could be lost on the way: an empty device UID as opposed to none, an
// entry with only default values, and a key whose quotes, backslash and newline need escaping.
TEST(SettingsDocumentSerialize, RoundTripsWholeRecords) {
    SettingsMap settings = {{"com.example.a", record(0.25f, true, "dev-1", ChannelMode::left)},
                            {"pid:42", record(1.0f, false, "", ChannelMode::right)},
                            {"default", AppSetting{}},
                            {"\"quoted\\ key\"\n", record(1.5f)}};
    auto text = SettingsDocument::serialize(settings);
    ASSERT_TRUE(text);
    EXPECT_EQ(SettingsDocument::parse(*text), settings);
}

TEST(SettingsDocumentSerialize, WritesCompactlyWithRawChannelsAndNoDeviceWhenNone) {
    EXPECT_EQ(SettingsDocument::serialize({}), "{}");

    auto text = SettingsDocument::serialize({{"a", record(0.5f, true, std::nullopt, ChannelMode::left)},
                                             {"b", record(1.0f, false, "uid")}});
    ASSERT_TRUE(text);
    // This works because no key or value in the map contains whitespace itself, so any that is
    // found would be formatting.
    EXPECT_EQ(text->find_first_of(" \n\t\r"), std::string::npos) << *text;
    // Reading the text with the JSON library keeps the checks below independent of member order.
    auto json = nlohmann::json::parse(*text);
    // Without a device the member is left out, not written as null, although parse accepts null as
    // well.
    EXPECT_FALSE(json["a"].contains("deviceUID"));
    EXPECT_TRUE(json["a"]["channels"].is_number_integer());
    EXPECT_EQ(json["a"]["channels"], 1);
    EXPECT_EQ(json["a"]["muted"], true);
    EXPECT_EQ(json["a"]["volume"], 0.5);
    EXPECT_EQ(json["b"]["deviceUID"], "uid");
    EXPECT_EQ(json["b"]["channels"], 0);
}

// The short text must still name the same float, hence the comparison of bits after parsing. Zero
// keeps its decimal point and is written as 0.0.
TEST(SettingsDocumentSerialize, WritesAVolumeAsTheShortTextThatReadsBackAsIt) {
    // A person mending the file by hand reads 0.45, not the float widened to 0.44999998807907104.
    for (auto [volume, text] : {std::pair{0.45f, "0.45"}, {0.1f, "0.1"}, {1.001f, "1.001"}, {0.999f, "0.999"},
                                {1.5f, "1.5"}, {0.0f, "0.0"}}) {
        auto written = SettingsDocument::serialize({{"a", record(volume)}});
        ASSERT_TRUE(written);
        EXPECT_NE(written->find(std::string("\"volume\":") + text), std::string::npos) << *written;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(SettingsDocument::parse(*written)->at("a").volume),
                  std::bit_cast<std::uint32_t>(volume));
    }
}

TEST(SettingsDocumentSerialize, FailsOnlyForNonFiniteVolumes) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        // The default record beside the bad one could be written, but the whole map must fail.
        SettingsMap settings = {{"a", AppSetting{}}, {"b", record(bad)}};
        EXPECT_FALSE(SettingsDocument::serialize(settings)) << bad;
    }
    // These are finite, so they must be written however large or small. 150 shows that serialize
    // applies no volume range, just as parse does not clamp.
    for (float good : {FLT_MAX, -FLT_MAX, std::numeric_limits<float>::denorm_min(), -0.0f, 150.0f}) {
        EXPECT_TRUE(SettingsDocument::serialize({{"a", record(good)}})) << good;
    }
}

// The byte 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence whose second byte is
// absent here. The key and the device UID are tried separately, since either one has to make the
// result empty.
TEST(SettingsDocumentSerialize, KeyThatIsNotUTF8FailsInsteadOfThrowing) {
    EXPECT_FALSE(SettingsDocument::serialize({{"bad\xFF", AppSetting{}}}));
    EXPECT_FALSE(SettingsDocument::serialize({{"a", record(1.0f, false, "\xC3")}}));
}

TEST(AppSettingRecord, EqualityFollowsAllFourFields) {
    EXPECT_EQ(record(1.0f, false, std::nullopt, ChannelMode::stereo), AppSetting{});
    EXPECT_TRUE(AppSetting{}.isDefault());
    EXPECT_FALSE(record(0.99f).isDefault());
    EXPECT_NE(record(1.0f, false, ""), AppSetting{});  // an empty device UID is still a device
    EXPECT_NE(record(1.0f, true), AppSetting{});
    EXPECT_NE(record(1.0f, false, std::nullopt, ChannelMode::left), AppSetting{});
    AppSetting nan = record(std::numeric_limits<float>::quiet_NaN());
    // A NaN differs from itself, and through the volume so does the whole record; a map holding
    // one could not be checked by plain equality.
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ(record(-0.0f), record(0.0f));  // floats compare, not bits
}

TEST(AppSettingRecord, ChannelModeFromRawAcceptsOnlyZeroToTwo) {
    EXPECT_EQ(channelModeFromRaw(0), ChannelMode::stereo);
    EXPECT_EQ(channelModeFromRaw(1), ChannelMode::left);
    EXPECT_EQ(channelModeFromRaw(2), ChannelMode::right);
    // Covers the neighbours of the valid range, -1 and 3, and both ends of the 32-bit type.
    for (std::int32_t raw : {-1, 3, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(channelModeFromRaw(raw), std::nullopt) << raw;
    }
    // Goes the other way for each listed mode, so a mode added to the list whose raw value the
    // conversion does not accept fails here.
    for (ChannelMode mode : kAllChannelModes) EXPECT_EQ(channelModeFromRaw(rawValue(mode)), mode);
}

}  // namespace
}  // namespace quavella
