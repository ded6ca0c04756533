/*
 * Feeds lists of words to the command line parser and checks the command or the error that
 * results. Parsing yields one of the two: a command with its kind and arguments, or a one-line
 * error and no command. The options of set are validated here but kept as text in their given
 * order, to be applied later as steps.
 */
#include "control/CtlCommandLine.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

using Kind = CtlCommand::Kind;
using Words = std::vector<std::string>;

// The table checks the kind alone; the arguments that go with it are checked after the loop.
TEST(CtlCommandLine, ReadsEveryCommand) {
    const struct {
        Words words;
        Kind kind;
    } cases[] = {
        {{"--help"}, Kind::help},          {{"-h"}, Kind::help},           {{"help"}, Kind::help},
        {{"--version"}, Kind::version},    {{"status"}, Kind::status},     {{"status", "--json"}, Kind::status},
        {{"output", "USBHeadset"}, Kind::output},  {{"keep", "on"}, Kind::keep},
        {{"launch-at-login", "off"}, Kind::launchAtLogin},  {{"reset-apps"}, Kind::resetApps},
        {{"show"}, Kind::show},            {{"set", "music", "--mute", "on"}, Kind::set},
    };
    for (const auto& c : cases) {
        // Reading the front word relies on no case in this table being empty.
        SCOPED_TRACE(c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : ""));
        const auto parsed = CtlCommandLine::parse(c.words);
        // Stops at a failed parse, since the next line dereferences the command.
        ASSERT_TRUE(parsed.command) << parsed.error;
        EXPECT_EQ(parsed.command->kind, c.kind);
    }
    EXPECT_TRUE(CtlCommandLine::parse({"status", "--json"}).command->json);
    EXPECT_FALSE(CtlCommandLine::parse({"status"}).command->json);
    EXPECT_EQ(CtlCommandLine::parse({"output", "USBHeadset"}).command->uid, "USBHeadset");
    EXPECT_TRUE(CtlCommandLine::parse({"keep", "on"}).command->on);
    EXPECT_FALSE(CtlCommandLine::parse({"launch-at-login", "off"}).command->on);
}

TEST(CtlCommandLine, SetKeepsItsOptionsInOrderAndTakesSignedValues) {
    // An option takes the next word as its value even if that word starts with a dash, which is
    // how "-5%" gets through. "--mute=toggle" is the same option written as one word.
    const auto parsed = CtlCommandLine::parse({"set", "firefox", "--volume", "-5%", "--mute=toggle", "--output", "system",
                                               "--channels", "left", "--volume", "+0.1"});
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->app, "firefox");
    // Both volume entries stay, at their own places: a later step builds on an earlier one, so
    // merging or sorting them would change the result.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"volume", "-5%"}, {"mute", "toggle"}, {"output", "system"}, {"channels", "left"}, {"volume", "+0.1"}};
    EXPECT_EQ(parsed.command->changes, expected);
}

// "--" ends the options, so that an app (or a device) whose key starts with "-" can be named; the app may also
// come after its options.
TEST(CtlCommandLine, DoubleDashEndsTheOptions) {
    // In the second case the first "--" ends the options and the second is then an ordinary word,
    // the app's key. In the last case nothing follows "--", and the app named before it stands.
    const struct {
        Words words;
        const char* app;
    } cases[] = {
        {{"set", "--volume", "50%", "--", "-app"}, "-app"},
        {{"set", "--mute", "on", "--", "--"}, "--"},
        {{"set", "--volume", "50%", "music"}, "music"},
        {{"set", "music", "--volume", "50%", "--"}, "music"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        const auto parsed = CtlCommandLine::parse(c.words);
        ASSERT_TRUE(parsed.command) << parsed.error;
        EXPECT_EQ(parsed.command->app, c.app);
        // The terminator itself must not be counted as a change.
        EXPECT_EQ(parsed.command->changes.size(), 1u);
    }
    // The output command has no options of its own, so a UID with a leading dash is taken with or
    // without "--".
    EXPECT_EQ(CtlCommandLine::parse({"output", "--", "-dac"}).command->uid, "-dac");
    EXPECT_EQ(CtlCommandLine::parse({"output", "-dac"}).command->uid, "-dac");

    // Without "--" a leading dash reads as an option, and the error tells how to name such an app.
    EXPECT_EQ(CtlCommandLine::parse({"set", "-app", "--volume", "50%"}).error,
              "unknown option -app (an app whose key starts with - goes after --)");
    EXPECT_EQ(CtlCommandLine::parse({"set", "--", "-app", "--volume", "50%"}).error,
              "unexpected \"--volume\" after set -app")
        << "after --, nothing is an option";
}

// The texts are compared whole, as users see them. In "set --volume 5%" the 5% is used up as the
// option's value, so no app is left and the missing app is what gets reported. A bare 5 is above
// the limit of 1.5 and earns the hint to write 5%, while "lots" gets the same message without a
// hint.
TEST(CtlCommandLine, UsageErrorsSayWhatIsWrongInOneLine) {
    const struct {
        Words words;
        const char* error;
    } cases[] = {
        {{}, "a command is missing"},
        {{"louder"}, "unknown command \"louder\""},
        {{"status", "--yaml"}, "status takes only --json"},
        {{"set"}, "set needs an app, then options"},
        {{"set", "--volume", "5%"}, "set needs an app, then options"},
        {{"set", "music"}, "set needs at least one of --volume, --mute, --output, --channels"},
        {{"set", "music", "--volume"}, "--volume needs a value"},
        {{"set", "music", "--speed", "2"}, "unknown option --speed (--volume, --mute, --output or --channels)"},
        {{"set", "music", "loud"}, "unexpected \"loud\" after set music"},
        {{"set", "music", "--mute", "on", "--volume", "lots"},
         "--volume takes a number from 0 to 1.5 or a percentage: 0.5 or 50% sets it, +5% or -0.1 changes it; "
         "not \"lots\""},
        {{"set", "music", "--channels=mono"}, "--channels takes stereo, left or right, not \"mono\""},
        {{"set", "music", "--volume", "5"},
         "--volume takes a number from 0 to 1.5 or a percentage: 0.5 or 50% sets it, +5% or -0.1 changes it; "
         "not \"5\" (for percent, write 5%)"},
        {{"output"}, "output takes one device UID"},
        {{"output", "a", "b"}, "output takes one device UID"},
        {{"keep"}, "keep takes on or off"},
        {{"keep", "yes"}, "keep takes on or off"},
        {{"launch-at-login", "on", "now"}, "launch-at-login takes on or off"},
        {{"reset-apps", "all"}, "reset-apps takes no arguments"},
        {{"show", "now"}, "show takes no arguments"},
    };
    for (const auto& c : cases) {
        // The error labels the case rather than the words, because the first case has no words to
        // show.
        SCOPED_TRACE(c.error);
        const auto parsed = CtlCommandLine::parse(c.words);
        // An error must come without a command, so that a caller cannot run half-read input.
        EXPECT_FALSE(parsed.command);
        EXPECT_EQ(parsed.error, c.error);
    }
}

}  // namespace
}  // namespace quavella
