#include "control/AppChange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quavella {
namespace {

// The volume a step leaves, from a record at `from`.
float volumeAfter(std::string_view text, float from) {
    std::string error;
    auto change = AppChange::parse("volume", text, error);
    EXPECT_TRUE(change) << text << ": " << error;
    AppSetting setting;
    setting.volume = from;
    if (change) change->apply(setting);
    return setting.volume;
}

TEST(AppChange, VolumeTextsSetOrStepAndClampToTheSliderRange) {
    const struct {
        const char* text;
        float from;
        float expected;
    } cases[] = {
        {"0.5", 1.0f, 0.5f},     {"50%", 1.0f, 0.5f},   {".25", 1.0f, 0.25f},  {"150%", 0.2f, 1.5f},
        {"+5%", 0.5f, 0.55f},    {"-0.1", 0.5f, 0.4f},  {"+0", 0.7f, 0.7f},    {"0", 0.7f, 0.0f},
        {"200%", 1.0f, 1.5f},    {"+10%", 1.45f, 1.5f}, {"-5%", 0.02f, 0.0f},  {"-100%", 0.8f, 0.0f},
        {"0.12345", 1.0f, 0.1235f},  // the slider's 1/10000 grid
        {"+5%", std::numeric_limits<float>::quiet_NaN(), 1.05f},  // a step from no number starts at 1.0
        {"+1", 7.0f, 1.5f},  // a stored volume beyond the range is pulled into it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.from));
        EXPECT_FLOAT_EQ(volumeAfter(c.text, c.from), c.expected);
    }
}

TEST(AppChange, StepsOfFivePercentComeBackToExactlyOne) {
    // Exactly 1.0, not 1.0000001: an app back at 100% must drop its entry like a slider dragged back.
    AppSetting setting;
    setting.volume = 0.5f;
    std::string error;
    const auto step = AppChange::parse("volume", "+5%", error);
    ASSERT_TRUE(step);
    for (int i = 0; i < 10; ++i) step->apply(setting);
    EXPECT_EQ(setting.volume, 1.0f);
    EXPECT_TRUE(setting.isDefault());
}

TEST(AppChange, RejectsWhatIsNotDocumented) {
    const struct {
        const char* option;
        const char* value;
    } cases[] = {
        {"volume", ""},      {"volume", "abc"},   {"volume", "%"},      {"volume", "+"},     {"volume", "5%%"},
        {"volume", "1e2"},   {"volume", "inf"},   {"volume", "nan"},    {"volume", "0x1"},   {"volume", "1.2.3"},
        {"volume", "--5"},   {"volume", " 5"},    {"volume", "5 %"},    {"mute", "yes"},     {"mute", ""},
        {"mute", "On"},      {"channels", "mono"}, {"channels", ""},    {"output", ""},      {"speed", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + "=" + c.value);
        std::string error;
        EXPECT_FALSE(AppChange::parse(c.option, c.value, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
}

// A bare number is a factor of at most 1.5: "5" is far more likely a percentage without its sign than a wish
// for the maximum, so it is refused with the forms that are taken. The count of digits never matters.
TEST(AppChange, BareNumbersAreFactorsUpToOneAndAHalfWrittenWithAnyDigits) {
    const std::string zeros(400, '0');
    const struct {
        std::string text;
        float from;
        float expected;
    } taken[] = {
        {"1.5", 1.0f, 1.5f},
        {"-1.5", 1.0f, 0.0f},
        {zeros + "0.5", 1.0f, 0.5f},         // leading zeros
        {"1.5" + zeros, 1.0f, 1.5f},         // trailing zeros
        {"0." + zeros + "1", 1.0f, 0.0f},    // smaller than the slider's resolution
        {"+0." + zeros + "1", 0.5f, 0.5f},
        {"1" + zeros + "%", 1.0f, 1.5f},     // a percentage of any size, held to the range
        {"-1" + zeros + "%", 1.0f, 0.0f},
        {"0." + zeros + "1%", 1.0f, 0.0f},
        {"150%", 1.0f, 1.5f},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.text.substr(0, 12) + "… (" + std::to_string(c.text.size()) + " characters)");
        EXPECT_FLOAT_EQ(volumeAfter(c.text, c.from), c.expected);
    }

    const struct {
        std::string text;
        const char* hint;
    } refused[] = {
        {"5", "(for percent, write 5%)"},
        {"+5", "(for percent, write +5%)"},
        {"-2", "(for percent, write -2%)"},
        {"1.5000001", ""},
        {"1" + zeros, ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text.substr(0, 12));
        std::string error;
        EXPECT_FALSE(AppChange::parse("volume", c.text, error));
        EXPECT_NE(error.find("a number from 0 to 1.5 or a percentage: 0.5 or 50% sets it, +5% or -0.1 changes it"),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find(c.hint), std::string::npos) << error;
    }
}

TEST(AppChange, MuteOutputAndChannelsApplyInOrder) {
    AppSetting setting;
    for (auto [option, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"mute", "toggle"}, {"output", "headset"}, {"channels", "right"}, {"mute", "toggle"}, {"mute", "on"},
             {"channels", "left"}}) {
        std::string error;
        auto change = AppChange::parse(option, value, error);
        ASSERT_TRUE(change) << error;
        change->apply(setting);
    }
    EXPECT_TRUE(setting.muted);
    EXPECT_EQ(setting.deviceUID, "headset");
    EXPECT_EQ(setting.channels, ChannelMode::left);

    std::string error;
    AppChange::parse("output", "system", error)->apply(setting);
    AppChange::parse("mute", "off", error)->apply(setting);
    EXPECT_EQ(setting.deviceUID, std::nullopt) << "system follows the system output";
    EXPECT_FALSE(setting.muted);
}

}  // namespace
}  // namespace quavella
