/*
 * Resolves typed queries against fixed lists of apps and checks the match that comes back. A match
 * carries either an app or an error text, and the errors list the apps that could have been meant.
 * Keys are compared exactly, names after composing and case folding, and a unique start of a name
 * is enough.
 */
#include "control/AppLookup.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

// Varies just the key and the name, the two things a query is compared with; the other fields are
// the same for each app.
AudioApp app(std::string id, std::string name) {
    return AudioApp{std::move(id), std::move(name), std::nullopt, {}, true};
}

TEST(AppLookup, KeyNameOrAPrefixThatFitsOneApp) {
    const std::vector<AudioApp> apps = {
        app("org.example.WebBrowser", "Web Browser"),
        app("org.example.WebBrowser.helper", "Web Browser Helper"),
        app("org.example.Music", "Music"),
        app("firefox", "Firefox"),
        app("pid:4711", "Éclair Player"),
        app("straße", "Straße Radio"),
    };
    const struct {
        const char* query;
        const char* key;  // nullptr: no match
    } cases[] = {
        {"org.example.Music", "org.example.Music"},
        {"music", "org.example.Music"},
        {"MU", "org.example.Music"},
        {"firefox", "firefox"},                     // the key itself
        {"FIREFOX", "firefox"},                     // or the name in any case
        {"web browser", "org.example.WebBrowser"},  // a whole name beats the longer name it starts
        {"web browser h", "org.example.WebBrowser.helper"},
        {"web", nullptr},                           // two apps start so
        {"éclair", "pid:4711"},
        {"ÉCL", "pid:4711"},                        // lower-casing beyond ASCII
        {"pid:4711", "pid:4711"},
        {"STRASSE", "straße"},                      // folded: ß is ss
        {"strasse r", "straße"},
        {"e\u0301clair", "pid:4711"},               // composed before comparing
        {"org.example.music", nullptr},             // keys are exact
        {"", nullptr},
        {"vlc", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const AppLookup::Match match = AppLookup::find(apps, c.query);
        // A miss must explain itself, and the continue keeps the null app from being dereferenced
        // below.
        if (!c.key) {
            EXPECT_EQ(match.app, nullptr);
            EXPECT_FALSE(match.error.empty());
            continue;
        }
        // ASSERT leaves the test on a null app, so the next line can read its id.
        ASSERT_NE(match.app, nullptr) << match.error;
        EXPECT_EQ(match.app->id, c.key);
    }
}

TEST(AppLookup, ErrorsNameTheCandidates) {
    // Two apps share a whole name, so even the exact name "player" cannot decide between them; the
    // keys in parentheses tell them apart.
    const std::vector<AudioApp> apps = {app("a.one", "Player"), app("a.two", "Player")};
    EXPECT_EQ(AppLookup::find(apps, "player").error,
              "App \"player\" is ambiguous: it fits Player (a.one), Player (a.two); give more of the name or the key");
    EXPECT_EQ(AppLookup::find(apps, "radio").error,
              "Unknown app \"radio\"; the apps are Player (a.one), Player (a.two)");
    EXPECT_EQ(AppLookup::find({}, "radio").error, "Unknown app \"radio\": no apps are listed");
}

}  // namespace
}  // namespace quavella
