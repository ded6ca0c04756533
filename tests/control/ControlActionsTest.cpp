/*
 * Runs control requests against a controller in a simulated audio world and checks both the answer
 * and the state left behind. A request answers with nothing on success, or with a failure that
 * holds a kind and a message. The steps of one app request form a single update: they are applied
 * in order and stored once, or refused together. Failures that arise in the controller are passed
 * on in the controller's own words.
 */
#include "control/ControlActions.h"

#include "support/ControllerWorld.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

using testing::ControllerWorld;
using Kind = ControlFailure::Kind;

// Two output devices and two apps, already started, with the default settings for both apps.
// Changes made by a test therefore begin at volume 1.0, unmuted, stereo and on the system output.
struct ControlWorld : ControllerWorld {
    ControlWorld() {
        device("speakers");
        device("headset", {2}, {2});
        app(200, "org.example.Music", "Music");
        app(300, "org.example.VideoCall", "Video Call");
        start();
        // Writes made while starting are dropped, so that the counts below cover just the request
        // under test.
        store.clearWrites();
    }

    std::optional<ControlFailure> set(const std::string& app, ControlActions::Steps steps) {
        return ControlActions::setApp(*controller, app, steps);
    }
    // Counts writes of the app settings key alone; the store may hold writes of other keys, which
    // must not blur the count.
    std::size_t settingsWrites() const {
        std::size_t n = 0;
        for (const auto& key : store.writes()) n += key == AudioController::kAppSettingsKey;
        return n;
    }
};

TEST(ControlActions, SetAppliesItsStepsInOrderAsOneUpdate) {
    ControlWorld w;
    // Order shows in the volume: 50% sets 0.5 and +5% then adds 0.05, giving 0.55. The other way
    // round the result would be 0.5.
    EXPECT_EQ(w.set("music", {{"volume", "50%"}, {"volume", "+5%"}, {"mute", "toggle"}, {"output", "headset"},
                              {"channels", "left"}}),
              std::nullopt);
    const AppSetting s = w.controller->setting("org.example.Music");
    EXPECT_FLOAT_EQ(s.volume, 0.55f);
    EXPECT_TRUE(s.muted);
    EXPECT_EQ(s.deviceUID, "headset");
    EXPECT_EQ(s.channels, ChannelMode::left);
    EXPECT_EQ(w.settingsWrites(), 1u) << "stored once, like one slider step";
    ASSERT_TRUE(w.controller->routes().contains("org.example.Music")) << "and reconciled at once";
    EXPECT_EQ(w.controller->routes().at("org.example.Music")->outputUID(), "headset");

    // Back to the default record: the entry and the route go, as in the panel.
    EXPECT_EQ(w.set("org.example.Music",
                    {{"volume", "1"}, {"mute", "off"}, {"output", "system"}, {"channels", "stereo"}}),
              std::nullopt);
    // The four steps restore each field to its default, and a default record is not kept in the
    // settings.
    EXPECT_FALSE(w.controller->settings().contains("org.example.Music"));
    EXPECT_TRUE(w.controller->routes().empty());
}

// In the device and "loud" cases a valid 50% comes before the bad step. Settings that stay empty
// prove that the whole list is checked before its first step takes effect.
TEST(ControlActions, ARefusedRequestChangesNothing) {
    const struct {
        const char* app;
        ControlActions::Steps steps;
        Kind kind;
        const char* message;
    } cases[] = {
        {"vlc", {{"volume", "50%"}}, Kind::unknownApp, "Unknown app \"vlc\"; the apps are "},
        {"music", {{"volume", "50%"}, {"output", "hdmi"}}, Kind::unknownDevice,
         "Unknown device \"hdmi\"; the devices are "},
        {"music", {{"volume", "50%"}, {"volume", "loud"}}, Kind::invalidArgument, "--volume takes"},
        {"music", {}, Kind::invalidArgument, "no change given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh world per case, so a change leaking from one request cannot hide in the next.
        ControlWorld w;
        const auto failure = w.set(c.app, c.steps);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, c.kind);
        // Compared by its start, since some messages go on with a list of apps or devices.
        EXPECT_TRUE(failure->message.starts_with(c.message)) << failure->message;
        EXPECT_TRUE(w.controller->settings().empty());
        EXPECT_EQ(w.settingsWrites(), 0u);
    }
}

TEST(ControlActions, AFailedRouteIsTheRequestsFailureButAnOlderErrorIsNot) {
    ControlWorld w;
    // Volume 50% needs a route, and a route needs a process tap, so making the tap fail lets the
    // setting succeed and the route fail.
    w.server.failAlways(SimCall::createProcessTap, 560947818);
    const auto failure = w.set("music", {{"volume", "50%"}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::failed);
    EXPECT_EQ(failure->message, *w.controller->lastError());
    EXPECT_FLOAT_EQ(w.controller->setting("org.example.Music").volume, 0.5f) << "the change itself is kept";

    // The same error still showing is not a new failure of a change that needs no route.
    EXPECT_EQ(w.set("video", {{"output", "system"}}), std::nullopt);
    EXPECT_TRUE(w.controller->lastError());
}

TEST(ControlActions, SystemOutputMustBeAListedDevice) {
    ControlWorld w;
    const auto failure = ControlActions::selectSystemOutput(*w.controller, "hdmi");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::unknownDevice);
    EXPECT_EQ(failure->message,
              "Unknown device \"hdmi\"; the devices are speakers (speakers name), headset (headset name)");
    // A refused device leaves the preference where it was.
    EXPECT_EQ(w.controller->preferredOutputUID(), "speakers");

    EXPECT_EQ(ControlActions::selectSystemOutput(*w.controller, "headset"), std::nullopt);
    // The switch is finished by queued work, so the queue is drained before the new default is
    // read.
    w.queue.drain();
    EXPECT_EQ(w.controller->defaultOutputUID(), "headset");
    EXPECT_EQ(w.controller->preferredOutputUID(), "headset");
}

TEST(ControlActions, LaunchAtLoginFailsWithTheControllersError) {
    ControlWorld w;
    EXPECT_EQ(ControlActions::setLaunchAtLogin(*w.controller, true), std::nullopt);
    EXPECT_TRUE(w.controller->launchAtLogin());

    // From here the login item change fails. The request to switch off reports that error with its
    // prefix, and the state stays on, as the earlier successful call left it.
    w.loginItems.failure = "Permission denied";
    const auto failure = ControlActions::setLaunchAtLogin(*w.controller, false);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::failed);
    EXPECT_EQ(failure->message, "Launch at login: Permission denied");
    EXPECT_TRUE(w.controller->launchAtLogin());
}

}  // namespace
}  // namespace quavella
