/*
 * Runs the controller against a simulated audio server, preference store, clock and main queue.
 * Startup cases fill the world first, call start(), and then look at what was read, registered and
 * stored. Refresh cases change the world afterwards and let the controller learn of it in one of
 * two ways: queue.drain() runs the work that listeners posted, and advance(2.0) lets the refresh
 * timer fire. Several cases count observer calls, since a refresh that finds nothing new must stay
 * silent.
 */
#include "support/ControllerWorld.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

using testing::ControllerWorld;

// Keeps the controller's order, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::string> ids(const std::vector<AudioApp>& apps) {
    std::vector<std::string> result;
    for (const auto& a : apps) result.push_back(a.id);
    return result;
}

TEST(ControllerStartup, FirstLaunchAdoptsTheDefaultAndRegistersEverySource) {
    ControllerWorld world;
    world.device("speakers");
    world.device("headset");
    // Runs whatever adding the devices posted, so that start() meets a settled world.
    world.queue.drain();
    world.server.clearJournal();

    auto& c = world.start();

    // With an empty store keepOutput falls back to true, and the current default becomes the
    // preference. Only the preference is stored; the fallback is not.
    EXPECT_TRUE(c.keepOutput());
    EXPECT_EQ(c.defaultOutputUID(), "speakers");
    EXPECT_EQ(c.preferredOutputUID(), "speakers");
    EXPECT_EQ(world.store.stringForKey("preferredOutputUID"), "speakers");
    EXPECT_FALSE(world.store.objectForKey("keepOutput")) << "the initial read writes nothing";
    EXPECT_EQ(c.devices().size(), 2u);

    EXPECT_EQ(world.server.listenerCount(), 3u) << "device list, default output, process list";
    EXPECT_EQ(world.events.registrationOrder(),
              (std::vector<SystemEvent>{SystemEvent::woke, SystemEvent::sessionBecameActive,
                                        SystemEvent::screensWoke}));
    EXPECT_EQ(world.timers.liveTimers(), 1u);
}

TEST(ControllerStartup, ReadsItsThreeStoredEntries) {
    ControllerWorld world;
    world.device("speakers");
    world.device("headset");
    world.store.setObject("keepOutput", PreferenceValue(false));
    world.store.setObject("preferredOutputUID", PreferenceValue(std::string("headset")));
    std::string doc = R"({"org.example.music":{"volume":0.5}})";
    // The settings are stored as the bytes of a JSON object keyed by app ID, not as a string. All
    // entries must be in place before start(), which reads them.
    world.store.setObject("appSettings", PreferenceValue(Bytes(doc.begin(), doc.end())));

    auto& c = world.start();
    EXPECT_FALSE(c.keepOutput());
    EXPECT_EQ(c.preferredOutputUID(), "headset");
    EXPECT_EQ(c.defaultOutputUID(), "speakers") << "keepOutput off: nothing is restored";
    ASSERT_EQ(c.settings().size(), 1u);
    // 0.5 has an exact binary form, so plain equality holds after the trip through JSON.
    EXPECT_EQ(c.settings().at("org.example.music").volume, 0.5f);
}

TEST(ControllerStartup, StoredValuesOfTheWrongTypeOrFormCountAsAbsent) {
    ControllerWorld world;
    world.device("speakers");
    // A string where a bool belongs is not converted: "no" does not mean false, and the fallback
    // true applies.
    world.store.setObject("keepOutput", PreferenceValue(std::string("no")));
    // Here muted is the number 1 and not true, so no setting is taken from the document. Comparing
    // the bytes below shows that a refused document is not overwritten with an empty one.
    std::string doc = R"({"org.example.music":{"muted":1}})";
    world.store.setObject("appSettings", PreferenceValue(Bytes(doc.begin(), doc.end())));

    auto& c = world.start();
    EXPECT_TRUE(c.keepOutput());
    EXPECT_TRUE(c.settings().empty());
    EXPECT_EQ(world.store.dataForKey("appSettings"), Bytes(doc.begin(), doc.end())) << "left untouched";
}

TEST(ControllerStartup, BelowProcessTapsOnlyDevicesAreTracked) {
    ControllerWorld world;
    world.version.set({14, 1, 0});
    // With keepOutput on, the speakers would be adopted at launch and the switch to the headset
    // further down would be reverted, as it falls inside the window that follows launch.
    world.store.setObject("keepOutput", PreferenceValue(false));  // follow the system's switches
    world.device("speakers");
    world.app(200, "org.example.music", "Music");
    std::string doc = R"({"org.example.music":{"volume":0.5}})";
    // The playing app and its stored setting would give an entry and a route on a newer system;
    // the empty lists below show that the version alone prevents both.
    world.store.setObject("appSettings", PreferenceValue(Bytes(doc.begin(), doc.end())));

    auto& c = world.start();
    EXPECT_FALSE(c.perAppSupported());
    EXPECT_EQ(world.server.listenerCount(), 2u) << "no process-list listener";
    EXPECT_TRUE(c.apps().empty());
    EXPECT_TRUE(c.routes().empty());
    EXPECT_EQ(world.server.liveTaps(), 0u);

    world.device("headset");
    world.server.setDefaultOutput(*world.server.deviceWithUID("headset"));
    world.queue.drain();
    EXPECT_EQ(c.devices().size(), 2u);
    EXPECT_EQ(c.defaultOutputUID(), "headset");
}

TEST(ControllerRefresh, ListsAppsSeenPlayingOrWithASetting) {
    ControllerWorld world;
    world.device("speakers");
    auto music = world.app(200, "org.example.music", "Music", true);
    world.app(300, "org.example.idle", "Idle", false);
    world.app(400, "org.example.custom", "Custom", false);
    // Custom is silent but has a setting, so it is listed; Idle has neither and stays out.
    std::string doc = R"({"org.example.custom":{"muted":true}})";
    world.store.setObject("appSettings", PreferenceValue(Bytes(doc.begin(), doc.end())));

    auto& c = world.start();
    // Playing apps come first, which puts Music ahead of Custom in spite of the names.
    EXPECT_EQ(ids(c.apps()), (std::vector<std::string>{"org.example.music", "org.example.custom"}));

    // Stopping keeps the app listed, below the playing ones.
    world.server.setProcessPlaying(music, false);
    world.app(500, "org.example.zzz", "Zzz", true);
    // None of the controller's three listeners covers a process's playing state, so a stop is
    // picked up by a refresh. Zzz plays and leads; Custom and Music are both silent now and fall
    // back to name order.
    world.advance(2.0);
    EXPECT_EQ(ids(c.apps()), (std::vector<std::string>{"org.example.zzz", "org.example.custom", "org.example.music"}));
    EXPECT_FALSE(world.listed("org.example.music")->isPlaying);

    // It leaves with its last process and comes back with a new one.
    world.server.removeProcess(music);
    world.queue.drain();
    EXPECT_EQ(world.listed("org.example.music"), nullptr);
    // The new process is silent and has no setting. It is listed only because its app ID was seen
    // playing before, a memory that outlasts the old process.
    world.server.addProcess(SimProcessSetup{0, 201, "org.example.music", false, {}});
    world.apps.setApp(201, "org.example.music", "Music");
    world.queue.drain();
    ASSERT_NE(world.listed("org.example.music"), nullptr);
    EXPECT_FALSE(world.listed("org.example.music")->isPlaying);
}

TEST(ControllerRefresh, ProcessesOfOneAppFormOneEntryInAscendingOrder) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "server lists the higher ID first" : "server lists the lower ID first");
        ControllerWorld world;
        world.device("speakers");
        world.apps.setApp(200, "org.example.browser", "Browser");
        world.apps.setApp(201, "org.example.browser", "Browser Helper");
        // In the reversed pass pid 200 owns object 60 and pid 201 owns object 50. The expected
        // {50, 60} stays the same, so the order follows the object IDs and neither the pids nor
        // the order of adding.
        AudioObjectID low = reversed ? 60 : 50, high = reversed ? 50 : 60;
        world.server.addProcess(SimProcessSetup{low, 200, std::nullopt, false, {}});
        world.server.addProcess(SimProcessSetup{high, 201, std::nullopt, true, {}});

        auto& c = world.start();
        ASSERT_EQ(c.apps().size(), 1u);
        EXPECT_EQ(c.apps()[0].processObjectIDs, (std::vector<AudioObjectID>{50, 60}));
        // Only the process of pid 201 plays; one playing process is enough to mark the whole
        // entry.
        EXPECT_TRUE(c.apps()[0].isPlaying);
    }
}

TEST(ControllerRefresh, SortsByUnicodeLowerCasedNamesByCodePoint) {
    ControllerWorld world;
    world.device("speakers");
    const char* names[] = {"Zoë", "eve", "\u00C9mile", "zoe", "e\u0301clair", "Adam"};
    std::int32_t pid = 100;
    // All six play, so the names alone decide the order. By raw code points "Zoë" would come
    // before "eve" (Z is 0x5A, e is 0x65), and the decomposed "éclair" would land between "eve"
    // and "zoe", because its first letter is a plain e.
    for (const char* name : names) world.app(pid++, std::string("id.") + name, name, true);

    auto& c = world.start();
    std::vector<std::string> order;
    for (const auto& a : c.apps()) order.push_back(a.name);
    // Lower-cased and composed: "adam" < "eve" < "zoe" < "zoë" < "éclair" = "émile"... by code point
    // (é is U+00E9, above every ASCII letter; the decomposed é composes to the same code point).
    EXPECT_EQ(order, (std::vector<std::string>{"Adam", "eve", "zoe", "Zoë", "e\u0301clair", "\u00C9mile"}));
}

TEST(ControllerRefresh, NotifiesBeforeEveryChangeAndOnlyOnChange) {
    ControllerWorld world;
    world.device("speakers");
    auto& c = world.start();
    int notifications = 0;
    // 99 cannot come from this world, so the 0 expected below proves that the observer ran and saw
    // the old, empty list.
    std::size_t appsSeen = 99;
    c.addObserver([&] {
        ++notifications;
        appsSeen = c.apps().size();  // observers run before the new value is stored
    });
    world.app(200, "org.example.music", "Music");
    world.queue.drain();  // the process-list listener refreshes
    EXPECT_EQ(notifications, 1) << "only apps changed; devices and default are unchanged";
    EXPECT_EQ(appsSeen, 0u);
    world.advance(2.0);
    EXPECT_EQ(notifications, 1) << "an unchanged list is not assigned again";
}

// The timer refreshes every two seconds. Over a world that stays as it is, with a route that plays or one whose
// build keeps failing, nobody is woken and the login item is not read.
TEST(ControllerRefresh, TenTicksOverAnUnchangedWorldNotifyNobody) {
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the route's build keeps failing" : "the route plays");
        ControllerWorld world;
        world.device("speakers");
        world.device("headset");
        AudioObjectID music = world.app(200, "org.example.music", "Music");
        world.app(201, "org.example.radio", "Radio");
        auto& c = world.start();
        // Set after start() and before the volume change, so the first attempt to build the route
        // already fails and routes() stays empty.
        if (failing) world.server.failAlways(SimCall::createIOProc, kAudioHardwareIllegalOperationError);
        world.set("org.example.music", [](AppSetting& s) { s.volume = 0.5f; });
        world.queue.drain();
        ASSERT_EQ(c.routes().size(), failing ? 0u : 1u);
        int notifications = 0;
        c.addObserver([&] { ++notifications; });
        // Startup reads the status too; zeroing the count here leaves only the reads made by the
        // ticks.
        world.loginItems.statusReads = 0;

        for (int tick = 0; tick < 10; ++tick) world.advance(2.0);
        EXPECT_EQ(notifications, 0);
        EXPECT_EQ(world.loginItems.statusReads, 0);

        world.server.setProcessPlaying(music, false);
        world.advance(2.0);
        EXPECT_EQ(notifications, 1) << "a change still wakes the observers";
    }
}

// Launch at login is the system's: switched off in its own settings, it reads off at once. When the login-item
// service reports a change, the observers are woken, so that an open panel shows it; a report that changes
// nothing wakes nobody.
TEST(ControllerRefresh, LaunchAtLoginIsReadAfreshAndAChangeElsewhereWakesTheObservers) {
    ControllerWorld world;
    world.device("speakers");
    world.loginItems.setStatus(LoginItemStatus::enabled);
    auto& c = world.start();
    EXPECT_TRUE(c.launchAtLogin());
    int notifications = 0;
    c.addObserver([&] { ++notifications; });

    // setStatus changes the service without a report, so only a direct read can notice it.
    world.loginItems.setStatus(LoginItemStatus::notRegistered);
    EXPECT_FALSE(c.launchAtLogin()) << "read afresh";

    // The status is already notRegistered, yet this report wakes the observers once the queue
    // runs: the comparison is with the state they were last told of, which is on. The read above
    // did not count as telling them.
    world.loginItems.changeElsewhere(LoginItemStatus::notRegistered);
    EXPECT_EQ(notifications, 0) << "the report's work runs later, on the main queue";
    world.queue.drain();
    EXPECT_EQ(notifications, 1);
    world.loginItems.changeElsewhere(LoginItemStatus::notRegistered);
    world.queue.drain();
    EXPECT_EQ(notifications, 1) << "unchanged: nobody is woken";
    // What is compared is on or off, not the status itself, so going from notRegistered to
    // requiresApproval is no change.
    world.loginItems.changeElsewhere(LoginItemStatus::requiresApproval);  // still off
    world.queue.drain();
    EXPECT_EQ(notifications, 1);
    world.loginItems.changeElsewhere(LoginItemStatus::enabled);
    world.queue.drain();
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(c.launchAtLogin());
}

TEST(ControllerRefresh, HandlerWorkAfterTheControllerIsGoneDoesNothing) {
    ControllerWorld world;
    world.device("speakers");
    world.start();
    world.device("headset");        // posts the device-list listener's work
    world.events.send(SystemEvent::woke);
    world.controller.reset();
    // Guards the test itself: without pending work the drain would prove nothing. Work already
    // posted outlives the controller and must check that it still exists before touching it.
    EXPECT_GT(world.queue.pending(), 0u);
    world.queue.drain();            // finds no controller
    EXPECT_EQ(world.server.liveTaps(), 0u);
}

TEST(ControllerRefresh, UnreadableDefaultOrHiddenDefaultGivesNone) {
    ControllerWorld world;
    auto speakers = world.device("speakers");
    auto& c = world.start();
    world.server.setUnreadable(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    world.advance(2.0);
    EXPECT_EQ(c.defaultOutputUID(), std::nullopt);
    world.server.setUnreadable(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, false);
    // The default can be read again, but its UID cannot. The device drops out of the list, and a
    // default that is not listed counts as none.
    world.server.setUnreadable(speakers, kAudioDevicePropertyDeviceUID);
    world.advance(2.0);
    EXPECT_TRUE(c.devices().empty());
    EXPECT_EQ(c.defaultOutputUID(), std::nullopt);
}

}  // namespace
}  // namespace quavella
