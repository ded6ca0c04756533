// Routes and the system output when devices come and go: following the default, unplugging and replugging
// a chosen sink, and putting the preferred default back when it reappears.

#include "pipewire/Levels.h"
#include "pipewire/PipeWireEndToEnd.h"

#include "audio/AudioSystem.h"

#include <map>

namespace quavella::testing {
namespace {

using PipeWireDevices = PipeWireEndToEnd;

bool hasDevice(const AudioController& controller, const std::string& uid) {
    for (const OutputDevice& d : controller.devices())
        if (d.uid == uid) return true;
    return false;
}

// An app at half volume on "System output": its route moves with the default.
TEST_F(PipeWireDevices, ARouteOnTheSystemOutputFollowsTheDefault) {
    SinkMonitor& onSpeakers = addSpeakers();
    const std::string headphones = world.addSink("headphones");
    SinkMonitor& onHeadphones = world.monitor(headphones);
    world.play("application.id=org.example.Follow application.name=Follow");
    ASSERT_TRUE(world.startWithApp("org.example.Follow"));
    world.set("org.example.Follow", [](AppSetting& s) { s.volume = 0.5f; });
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {kLeft / 2, kRight / 2}));

    world.clock.advance(std::chrono::seconds(21));  // past the start-up restore window: a user's choice
    world.setDefault(headphones);
    ASSERT_TRUE(world.pump([&] { return world.controller->defaultOutputUID() == headphones; }));
    EXPECT_TRUE(world.expectPeaks(onHeadphones, {kLeft / 2, kRight / 2}));
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.0f, 0.0f}));
    ASSERT_TRUE(world.routed("org.example.Follow"));
    EXPECT_EQ(world.controller->routes().at("org.example.Follow")->outputUID(), headphones);
}

// The route of an app on "System output" rests on the default when the app ends; once the default has changed,
// the app started again is not heard on the device that was the default.
TEST_F(PipeWireDevices, AnAppOnTheSystemOutputStartedAgainAfterTheDefaultChangedIsNotHeardOnTheOldOne) {
    SinkMonitor& onSpeakers = addSpeakers();
    const std::string headphones = world.addSink("headphones");
    SinkMonitor& onHeadphones = world.monitor(headphones);
    const std::string props = "application.id=org.example.Again application.name=Again";
    // Another app plays on the right throughout, so that the speakers run (and are recorded) while the app does not.
    world.playTone("application.id=org.example.Other application.name=Other", 0, kRight);
    Subprocess& first = world.playTone(props, kLeft, 0);
    ASSERT_TRUE(world.startWithApp("org.example.Again"));
    world.set("org.example.Again", [](AppSetting& s) { s.volume = 0.5f; });
    ASSERT_TRUE(world.expectPeaks(onSpeakers, {kLeft / 2, kRight}));
    first.stop();
    ASSERT_TRUE(world.pump([&] { return !world.routed("org.example.Again"); }));

    world.clock.advance(std::chrono::seconds(21));  // past the start-up restore window: a user's choice
    world.setDefault(headphones);
    ASSERT_TRUE(world.pump([&] { return world.controller->defaultOutputUID() == headphones; }));
    ASSERT_TRUE(world.settle());
    // The monitor's history lags behind the sink: the first player's end is recorded once it has caught up.
    ASSERT_TRUE(onSpeakers.waitUntil(onSpeakers.now() + 500));
    const std::size_t from = onSpeakers.now();
    const std::size_t headphonesFrom = onHeadphones.now();
    Subprocess& again = world.playTone(props, kLeft, 0, 0.3);
    ASSERT_TRUE(world.pump([&] { return !again.running(); }, 5000ms));
    ASSERT_TRUE(world.settle());
    const std::size_t to = onSpeakers.now();
    ASSERT_TRUE(onHeadphones.waitUntil(headphonesFrom + (to - from)));

    const Runs leaked = leaks(onSpeakers.history(0, from, to));
    const Runs heard = runs(onHeadphones.history(0, headphonesFrom, headphonesFrom + (to - from)), true, kLeft / 10, 20);
    EXPECT_EQ(leaked.total, 0u) << leaked.describe();
    EXPECT_GE(heard.count, 1u) << heard.describe();
}

// The chosen sink is unplugged (destroyed): the app falls back to the default; the same name plugged in
// again gets it back.
TEST_F(PipeWireDevices, UnpluggingTheChosenSinkFallsBackAndReplugMovesBack) {
    SinkMonitor& onSpeakers = addSpeakers();
    std::string usb = world.addSink("usb");
    world.play("application.id=org.example.Replug application.name=Replug");
    ASSERT_TRUE(world.startWithApp("org.example.Replug"));
    world.set("org.example.Replug", [&](AppSetting& s) { s.deviceUID = usb; });
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.0f, 0.0f})) << "playing on the USB sink";

    world.removeSink(usb);
    ASSERT_TRUE(world.pump([&] { return !hasDevice(*world.controller, usb); }));
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {kLeft, kRight})) << "back on the default";
    EXPECT_EQ(world.controller->settings().at("org.example.Replug").deviceUID, usb) << "the choice is kept";

    usb = world.addSink("usb");
    ASSERT_TRUE(world.pump([&] {
        return world.routed("org.example.Replug") &&
               world.controller->routes().at("org.example.Replug")->outputUID() == usb;
    }));
    SinkMonitor& onUSB = world.monitor(usb);
    EXPECT_TRUE(world.expectPeaks(onUSB, {kLeft, kRight}));
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.0f, 0.0f}));
    EXPECT_FALSE(world.controller->lastError());
}

// The preferred output goes away; the system makes another sink its default; when the preferred one comes
// back within the restore window the utility makes it the default again.
TEST_F(PipeWireDevices, ThePreferredOutputIsRestoredWhenItReappears) {
    const std::string speakers = world.addDefaultSink("speakers");
    std::string dock = world.addSink("dock");
    world.store.setObject(AudioController::kPreferredOutputUIDKey, PreferenceValue(dock));
    world.start();  // the start-up restore makes the dock the default
    EXPECT_TRUE(eventually([&] { return world.defaultSink() == dock; })) << world.defaultSink();

    world.removeSink(dock);
    ASSERT_TRUE(world.pump([&] { return !hasDevice(*world.controller, dock); }));
    world.setDefault(speakers);  // the system's own choice meanwhile
    world.pump([&] { return world.controller->defaultOutputUID() == speakers; });
    EXPECT_EQ(world.controller->preferredOutputUID(), dock) << "a change inside the window is not adopted";

    dock = world.addSink("dock");
    EXPECT_TRUE(world.pump([&] { return world.defaultSink() == dock; })) << world.defaultSink();
    EXPECT_TRUE(world.pump([&] { return world.controller->defaultOutputUID() == dock; }));
}

// The server's listeners fire once for a plugged sink and not at all for a route coming and going: the
// utility's own helper sink, filter and links are nobody's device change.
TEST_F(PipeWireDevices, ListenersHearDevicesButNotRoutes) {
    world.addDefaultSink("speakers");
    world.play("application.id=org.example.Listen application.name=Listen");
    ASSERT_TRUE(world.startWithApp("org.example.Listen"));
    std::map<std::uint32_t, int> heard;
    for (std::uint32_t selector : {kAudioHardwarePropertyDevices, kAudioHardwarePropertyDefaultOutputDevice,
                                   kAudioHardwarePropertyProcessObjectList})
        AudioSystem::listen(*world.server, {selector}, [&heard, selector] { ++heard[selector]; });

    world.set("org.example.Listen", [](AppSetting& s) { s.volume = 0.5f; });
    ASSERT_TRUE(world.routed("org.example.Listen"));
    world.set("org.example.Listen", [](AppSetting& s) { s.volume = 1.0f; });
    ASSERT_FALSE(world.routed("org.example.Listen"));
    ASSERT_TRUE(world.settle()) << "the route's teardown, and whatever it changed, delivered";
    EXPECT_EQ(heard[kAudioHardwarePropertyDevices], 0);
    EXPECT_EQ(heard[kAudioHardwarePropertyDefaultOutputDevice], 0);

    world.addSink("usb");
    EXPECT_TRUE(world.pump([&] { return heard[kAudioHardwarePropertyDevices] > 0; }));
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(heard[kAudioHardwarePropertyDevices], 1) << "one plug, one notification";
    EXPECT_EQ(heard[kAudioHardwarePropertyDefaultOutputDevice], 0);
}

}  // namespace
}  // namespace quavella::testing
