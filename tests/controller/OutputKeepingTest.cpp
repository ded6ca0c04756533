#include "support/ControllerWorld.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

using testing::ControllerWorld;

// Speakers (the system's default) and a headset.
struct KeepWorld : ControllerWorld {
    KeepWorld() {
        speakers = device("speakers");
        headset = device("headset");
        queue.drain();
    }

    // The system switches its default output by itself.
    void systemSwitchesTo(AudioObjectID id) {
        server.setDefaultOutput(id);
        queue.drain();
    }

    std::size_t calls(SimCall call) const {
        std::size_t n = 0;
        for (const auto& e : server.journal()) n += e.call == call;
        return n;
    }
    std::size_t defaultWrites() const { return calls(SimCall::setPropertyData); }

    void preferHeadset() { store.setObject("preferredOutputUID", PreferenceValue(std::string("headset"))); }

    AudioObjectID speakers = 0, headset = 0;
};

TEST(OutputKeeping, LaunchRestoresThePreferenceAndDefendsItForTwentySeconds) {
    KeepWorld w;
    w.preferHeadset();
    auto& c = w.start();
    EXPECT_EQ(w.server.defaultOutput(), w.headset);
    EXPECT_EQ(c.defaultOutputUID(), "headset");
    EXPECT_EQ(w.defaultWrites(), 1u) << "the restore's own change finds the preference current";

    w.advance(19.0);
    w.systemSwitchesTo(w.speakers);
    EXPECT_EQ(w.server.defaultOutput(), w.headset) << "reverted inside the window";
    EXPECT_EQ(c.preferredOutputUID(), "headset");
}

TEST(OutputKeeping, AChangeAtExactlyTheWindowsEndIsAdoptedAndStored) {
    KeepWorld w;
    w.preferHeadset();
    auto& c = w.start();
    w.advance(20.0);  // now == restoreUntil: the window is closed
    w.systemSwitchesTo(w.speakers);
    EXPECT_EQ(w.server.defaultOutput(), w.speakers);
    EXPECT_EQ(c.preferredOutputUID(), "speakers");
    EXPECT_EQ(w.store.stringForKey("preferredOutputUID"), "speakers");
}

TEST(OutputKeeping, UnpluggingKeepsThePreferenceAndReplugRestoresIt) {
    KeepWorld w;
    w.preferHeadset();
    auto& c = w.start();
    w.advance(60.0);

    w.server.removeDevice(w.headset);  // the system falls back to the speakers
    w.queue.drain();
    EXPECT_EQ(c.defaultOutputUID(), "speakers");
    EXPECT_EQ(c.preferredOutputUID(), "headset") << "the system's switch is not adopted";
    EXPECT_EQ(w.store.stringForKey("preferredOutputUID"), "headset");

    w.advance(60.0);
    auto replugged = w.device("headset");
    w.queue.drain();
    EXPECT_EQ(w.server.defaultOutput(), replugged);
    EXPECT_EQ(c.defaultOutputUID(), "headset");
}

TEST(OutputKeeping, WakeSessionAndScreensOpenAWindowAgain) {
    for (SystemEvent event : {SystemEvent::woke, SystemEvent::sessionBecameActive, SystemEvent::screensWoke}) {
        KeepWorld w;
        w.preferHeadset();
        w.start();
        w.advance(60.0);
        w.events.send(event);
        w.server.setDefaultOutput(w.speakers);  // the system's own switch, handled after the event
        w.queue.drain();
        EXPECT_EQ(w.server.defaultOutput(), w.headset) << "restored on the event";
        w.advance(10.0);
        w.systemSwitchesTo(w.speakers);
        EXPECT_EQ(w.server.defaultOutput(), w.headset) << "and defended after it";
    }
}

// A route's own aggregate device comes and goes with every build and teardown. It is not one of the devices the
// user can pick, so it opens no window: a switch the system makes a moment later is the user's choice.
TEST(OutputKeeping, BuildingOrRemovingARouteOpensNoWindow) {
    for (bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "route removed" : "route built");
        KeepWorld w;
        auto& c = w.start();
        w.app(300, "org.example.music", "Music");
        w.queue.drain();
        if (removing) w.set("org.example.music", [](AppSetting& s) { s.volume = 0.5f; });
        w.advance(60.0);

        w.set("org.example.music", [&](AppSetting& s) { s.volume = removing ? 1.0f : 0.5f; });
        ASSERT_EQ(c.routes().size(), removing ? 0u : 1u);
        w.queue.drain();
        w.advance(1.0);
        w.systemSwitchesTo(w.headset);
        EXPECT_EQ(w.server.defaultOutput(), w.headset) << "adopted, not reverted";
        EXPECT_EQ(c.preferredOutputUID(), "headset");
    }
}

// The window opens for a change of the listed devices even when a refresh that ran first already listed it.
TEST(OutputKeeping, ADevicePluggedInOpensAWindowThoughARefreshSawItFirst) {
    KeepWorld w;
    w.preferHeadset();
    auto& c = w.start();
    w.advance(60.0);
    w.server.removeDevice(w.headset);
    w.queue.drain();
    ASSERT_EQ(c.defaultOutputUID(), "speakers");
    w.advance(60.0);

    auto replugged = w.device("headset");
    c.refresh();  // a timer tick that ran before the device-list notification
    ASSERT_EQ(c.devices().size(), 2u);
    w.queue.drain();
    EXPECT_EQ(w.server.defaultOutput(), replugged);
    w.advance(10.0);
    w.systemSwitchesTo(w.speakers);
    EXPECT_EQ(w.server.defaultOutput(), replugged) << "defended inside the window";
}

// A device that goes away and comes back with the same object ID before its notification is handled leaves the
// list as it was. A timer tick in between saw it gone: that is a device change, and the window opens.
TEST(OutputKeeping, ADeviceSeenGoneAndBackAsItWasOpensAWindow) {
    KeepWorld w;
    auto& c = w.start();  // keeps the speakers
    w.advance(60.0);

    w.clock.advance(std::chrono::seconds(2));
    w.timers.fireDue();  // the tick's refresh is posted first
    w.server.removeDevice(w.headset);
    bool replugged = false;
    c.addObserver([&] {
        if (replugged) return;
        replugged = true;  // while the tick's refresh lists the devices without it
        w.server.addDevice(SimDeviceSetup{w.headset, "headset", "headset name", {2}, {}});
    });
    w.queue.drain();
    ASSERT_TRUE(replugged);
    EXPECT_EQ(c.devices().size(), 2u) << "listed again by the window's refresh";

    w.advance(10.0);
    w.systemSwitchesTo(w.headset);
    EXPECT_EQ(w.server.defaultOutput(), w.speakers) << "turned back inside the window";
    EXPECT_EQ(c.preferredOutputUID(), "speakers");
}

// With the kept device listed but refused as the default, each notification of a route's aggregate opens the
// window and tries the restore again, but starts no pass of its own: a build that keeps failing is tried once a
// tick, not once for each notification its own attempt caused.
TEST(OutputKeeping, ARefusedRestoreAndAFailingBuildDoNotFeedEachOther) {
    KeepWorld w;
    w.preferHeadset();
    w.server.failAlways(SimCall::setPropertyData, kAudioHardwareIllegalOperationError);
    w.server.failAlways(SimCall::createIOProc, kAudioHardwareIllegalOperationError);
    w.app(300, "org.example.music", "Music");
    auto& c = w.start();
    w.set("org.example.music", [](AppSetting& s) { s.volume = 0.5f; });
    w.queue.drain();
    ASSERT_EQ(w.server.defaultOutput(), w.speakers);
    ASSERT_TRUE(c.routes().empty());

    const std::size_t before = w.calls(SimCall::createAggregateDevice);
    for (int tick = 0; tick < 3; ++tick) w.advance(2.0);
    EXPECT_EQ(w.calls(SimCall::createAggregateDevice) - before, 3u);
    EXPECT_EQ(w.queue.pending(), 0u);
}

TEST(OutputKeeping, WithKeepOffNothingIsRestoredButThePickerStillRecords) {
    KeepWorld w;
    w.preferHeadset();
    w.store.setObject("keepOutput", PreferenceValue(false));
    auto& c = w.start();
    EXPECT_EQ(w.server.defaultOutput(), w.speakers);
    EXPECT_EQ(w.defaultWrites(), 0u);

    w.systemSwitchesTo(w.headset);
    EXPECT_EQ(c.preferredOutputUID(), "headset") << "stored before, unchanged: nothing adopted";
    w.store.clearWrites();
    w.systemSwitchesTo(w.speakers);
    EXPECT_EQ(c.preferredOutputUID(), "headset");
    EXPECT_TRUE(w.store.writes().empty());

    c.selectSystemOutput("headset");
    w.queue.drain();
    EXPECT_EQ(w.server.defaultOutput(), w.headset);
    EXPECT_EQ(w.store.stringForKey("preferredOutputUID"), "headset");
    c.selectSystemOutput("missing");
    EXPECT_EQ(w.server.defaultOutput(), w.headset) << "a UID not in the list does nothing";
}

TEST(OutputKeeping, SwitchingKeepOnAdoptsTheCurrentDefault) {
    KeepWorld w;
    w.store.setObject("keepOutput", PreferenceValue(false));
    w.preferHeadset();
    auto& c = w.start();
    c.setKeepOutput(true);
    EXPECT_EQ(w.store.boolForKey("keepOutput"), true);
    EXPECT_EQ(c.preferredOutputUID(), "speakers");
    EXPECT_EQ(w.store.stringForKey("preferredOutputUID"), "speakers");

    c.setKeepOutput(false);
    EXPECT_EQ(w.store.boolForKey("keepOutput"), false);
    EXPECT_EQ(w.store.stringForKey("preferredOutputUID"), "speakers") << "switching off leaves it";

    w.server.setUnreadable(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    w.advance(2.0);
    ASSERT_EQ(c.defaultOutputUID(), std::nullopt);
    c.setKeepOutput(true);
    EXPECT_EQ(c.preferredOutputUID(), std::nullopt);
    EXPECT_FALSE(w.store.objectForKey("preferredOutputUID")) << "no default: the entry is removed";
}

TEST(OutputKeeping, OfTwoDevicesWithOneUIDTheFirstIsMadeDefault) {
    ControllerWorld w;
    auto speakers = w.device("speakers");
    auto twin1 = w.device("twin");
    w.device("twin");
    w.store.setObject("preferredOutputUID", PreferenceValue(std::string("twin")));
    w.start();
    EXPECT_NE(w.server.defaultOutput(), speakers);
    EXPECT_EQ(w.server.defaultOutput(), twin1);
}

TEST(OutputKeeping, ARestoreWithThePreferenceAlreadyDefaultWritesNothing) {
    KeepWorld w;
    w.store.setObject("preferredOutputUID", PreferenceValue(std::string("speakers")));
    w.start();
    w.events.send(SystemEvent::woke);
    w.queue.drain();
    w.device("usb");
    w.queue.drain();
    EXPECT_EQ(w.defaultWrites(), 0u);
}

}  // namespace
}  // namespace quavella
