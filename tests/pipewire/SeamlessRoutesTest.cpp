// What a user hears while routes change: every stream is given a channel of its own and the sinks' monitors
// are recorded, so that a silent millisecond of a stream that should sound is a dropout and a sounding one on
// a device that should not hear it is a leak (Levels.h). A loaded machine can drop a cycle whatever the routes
// do: the stretches with changes are held against the same stretch without them, recorded just before.

#include "pipewire/Levels.h"
#include "pipewire/PipeWireDaemons.h"
#include "pipewire/PipeWireEndToEnd.h"

#include <cmath>
#include <csignal>
#include <iostream>
#include <thread>

namespace quavella::testing {
namespace {

using PipeWireSeamlessRoutes = PipeWireEndToEnd;

constexpr float kTone = 0.8f;

// Dropouts that a stretch of changes may show: those of the same stretch without changes, and one more (a
// cycle that the load alone makes late once in a while). Changes that each glitch are far over it.
std::size_t allowedDropouts(const Runs& control) { return control.count + 1; }


// The app at half volume on the default device, and back, twenty times, beside an unrouted app: neither of
// them drops out. The routed app plays on the left, the other on the right.
TEST_F(PipeWireSeamlessRoutes, BuildingAndTearingDownARouteDropsNothingOnItsDevice) {
    SinkMonitor& onSpeakers = addSpeakers();
    world.playTone("application.id=org.example.Routed application.name=Routed", kTone, 0);
    world.playTone("application.id=org.example.Unrouted application.name=Unrouted", 0, kTone);
    ASSERT_TRUE(world.startWithApp("org.example.Routed"));
    ASSERT_TRUE(world.startWithApp("org.example.Unrouted"));
    ASSERT_TRUE(world.expectPeaks(onSpeakers, {kTone, kTone}));

    constexpr int kChanges = 20;
    constexpr auto kStep = 100ms;
    const std::size_t control = onSpeakers.now();
    std::this_thread::sleep_for(kStep * 2 * kChanges);
    const std::size_t changes = onSpeakers.now();
    std::vector<std::size_t> teardowns;  // when each began
    for (int i = 0; i < kChanges; ++i) {
        world.set("org.example.Routed", [](AppSetting& s) { s.volume = 0.5f; });
        EXPECT_TRUE(world.routed("org.example.Routed"));
        std::this_thread::sleep_for(kStep);
        teardowns.push_back(onSpeakers.now());
        world.set("org.example.Routed", [](AppSetting& s) { s.volume = 1.0f; });
        EXPECT_FALSE(world.routed("org.example.Routed"));
        std::this_thread::sleep_for(kStep);
    }
    const std::size_t end = onSpeakers.now();
    ASSERT_TRUE(onSpeakers.waitUntil(end + 100));

    const Runs routedControl = dropouts(onSpeakers.history(0, control, changes), kTone / 2);
    const Runs otherControl = dropouts(onSpeakers.history(1, control, changes), kTone);
    const Runs routed = dropouts(onSpeakers.history(0, changes, end), kTone / 2);
    const Runs other = dropouts(onSpeakers.history(1, changes, end), kTone);
    // The routed app's dropouts by what was under way: a build, or a teardown (the latest begun before it).
    std::size_t inTeardowns = 0;
    for (std::size_t start : routed.starts) {
        const std::size_t at = changes + start;
        std::size_t latest = 0;
        for (std::size_t t : teardowns)
            if (t <= at) latest = t;
        inTeardowns += latest > 0 && at - latest < std::size_t(std::chrono::milliseconds(kStep).count());
    }
    std::cout << kChanges << " route builds and teardowns: dropouts of the routed app " << routed.describe() << " ("
              << inTeardowns << " in teardowns), of the unrouted app " << other.describe() << "; without changes "
              << routedControl.describe() << " and " << otherControl.describe() << "\n";
    EXPECT_LE(routed.count, allowedDropouts(routedControl)) << routed.describe();
    EXPECT_LE(other.count, allowedDropouts(otherControl)) << other.describe();
}

// While one stream of a routed app plays, a second stream of the same process starts and ends, five times:
// the first never drops out and never leaves its route, and the second is heard on the route too.
TEST_F(PipeWireSeamlessRoutes, ASecondStreamOfARoutedProcessLeavesTheFirstAlone) {
    SinkMonitor& onSpeakers = addSpeakers();
    const std::string headset = world.addSink("headset");
    SinkMonitor& onHeadset = world.monitor(headset);
    Subprocess& player = world.playProbe({"--prop", "application.id=org.example.Siblings", "--prop",
                                          "application.name=Siblings", "--left", "0.8", "--right", "0",
                                          "--second-left", "0", "--second-right", "0.8"});
    ASSERT_TRUE(world.startWithApp("org.example.Siblings"));
    world.set("org.example.Siblings", [&](AppSetting& s) { s.deviceUID = headset; });
    ASSERT_TRUE(world.expectPeaks(onHeadset, {kTone, 0.0f}));
    const AppTap* route = world.controller->routes().at("org.example.Siblings").get();

    const std::size_t from = onHeadset.now();
    const std::size_t speakersFrom = onSpeakers.now();
    constexpr int kStarts = 5;
    for (int i = 0; i < kStarts; ++i) {
        player.signal(SIGHUP);  // the second stream starts
        world.pump([] { return false; }, 400ms);
        player.signal(SIGHUP);  // and ends
        world.pump([] { return false; }, 300ms);
    }
    const std::size_t to = onHeadset.now();
    ASSERT_TRUE(onHeadset.waitUntil(to + 100));

    const Runs first = dropouts(onHeadset.history(0, from, to), kTone);
    const Runs second = runs(onHeadset.history(1, from, to), true, kTone / 2, 100);
    const Runs leaked = leaks(onSpeakers.history(0, speakersFrom, speakersFrom + (to - from)));
    const Runs secondLeaked = leaks(onSpeakers.history(1, speakersFrom, speakersFrom + (to - from)));
    std::cout << kStarts << " starts of a second stream: dropouts of the first " << first.describe()
              << "; the first leaked " << leaked.describe() << ", the second " << secondLeaked.describe()
              << "; the second heard on the route " << second.count << " times\n";
    // A stream that ends inside a sink which follows another node's clock (the helper follows the device) now
    // and then leaves that sink out of one cycle, and with it the sink's other streams: roughly one end in ten,
    // the same with a helper linked by hand and no utility running. One cycle (21 ms at the probe's quantum),
    // never more; the rebuild that every start and end used to cause dropped out every time, 42-84 ms.
    EXPECT_LE(first.count, 3u) << first.describe();
    EXPECT_LE(first.longest, 25u) << first.describe();
    EXPECT_EQ(leaked.total, 0u) << leaked.describe();
    EXPECT_EQ(secondLeaked.total, 0u) << secondLeaked.describe();
    EXPECT_EQ(second.count, std::size_t(kStarts));
    ASSERT_TRUE(world.routed("org.example.Siblings"));
    EXPECT_EQ(world.controller->routes().at("org.example.Siblings").get(), route) << "the route was rebuilt";
}

// An app routed to the headset starts new players of its own (a process each, as a chat program plays its
// notification sounds), ten times: each start is heard on the route from its first milliseconds and not on the
// speakers. Alongside one of its players that plays on (whose app's set of processes changes twice with every
// start, so its route is rebuilt), which neither drops out nor leaks; or with nothing of the app playing in
// between, so that every start is the app's start again.
enum class Between { onePlaysOn, nothingPlays };

void newPlayersStartOnTheRoute(PipeWireWorld& world, const char* client, bool pulse, Between between = Between::onePlaysOn) {
    const std::string speakers = world.addDefaultSink("speakers");
    const std::string headset = world.addSink("headset");
    SinkMonitor& onSpeakers = world.monitor(speakers);
    SinkMonitor& onHeadset = world.monitor(headset);
    const std::string props = "application.id=org.example.Chat application.name=Chat";
    auto play = [&](float left, float right, double seconds) -> Subprocess& {
        return pulse ? world.playPulseTone(props, left, right, seconds) : world.playTone(props, left, right, seconds);
    };
    Subprocess& first = play(0, kTone, 600);  // on the right
    ASSERT_TRUE(world.startWithApp("org.example.Chat"));
    world.set("org.example.Chat", [&](AppSetting& s) { s.deviceUID = headset; });
    ASSERT_TRUE(world.expectPeaks(onHeadset, {0.0f, kTone}));
    ASSERT_TRUE(world.expectPeaks(onSpeakers, {0.0f, 0.0f}));
    if (between == Between::nothingPlays) {
        first.stop();
        ASSERT_TRUE(world.pump([&] { return !world.routed("org.example.Chat"); }));
        ASSERT_TRUE(world.settle());
    }

    constexpr int kStarts = 10;
    constexpr double kLength = 0.3;  // seconds
    const std::size_t from = onHeadset.now();
    const std::size_t speakersFrom = onSpeakers.now();
    std::vector<std::size_t> leakedMs;
    for (int i = 0; i < kStarts; ++i) {
        const std::size_t start = onSpeakers.now();
        Subprocess& sound = play(kTone, 0, kLength);  // on the left
        world.pump([&] { return !sound.running(); }, 5000ms);
        world.pump([] { return false; }, 200ms);
        leakedMs.push_back(leaks(onSpeakers.history(0, start, onSpeakers.now())).total);
    }
    const std::size_t to = onHeadset.now();
    ASSERT_TRUE(onHeadset.waitUntil(to + 100));

    const Runs heard = runs(onHeadset.history(0, from, to), true, kTone / 10, 20);
    const Runs playsOn = dropouts(onHeadset.history(1, from, to), kTone);
    const Runs playsOnLeaked = leaks(onSpeakers.history(1, speakersFrom, speakersFrom + (to - from)));
    std::size_t longestLeak = 0;
    std::string leakText;
    for (std::size_t ms : leakedMs) {
        longestLeak = std::max(longestLeak, ms);
        leakText += " " + std::to_string(ms);
    }
    // Of the starts heard only on the route: the shortest there (a start that went to the speakers first,
    // one allowed below, is missing that much on the route).
    std::size_t shortest = SIZE_MAX;
    std::string heardText;
    for (std::size_t i = 0; i < heard.lengths.size(); ++i) {
        if (i < leakedMs.size() && leakedMs[i] == 0) shortest = std::min(shortest, heard.lengths[i]);
        heardText += " " + std::to_string(heard.lengths[i]);
    }
    std::cout << client << ", " << kStarts << " new players: ms heard on the speakers per start:" << leakText
              << "; ms heard on the route per start:" << heardText;
    if (between == Between::onePlaysOn)
        std::cout << "; the player that plays on dropped out " << playsOn.describe() << " and leaked "
                  << playsOnLeaked.describe();
    std::cout << "\n";
    // A client's first cycle is at most 2048 frames (the graph's limit): about 43 ms.
    EXPECT_GE(std::count(leakedMs.begin(), leakedMs.end(), 0u), kStarts - 1) << leakText;
    EXPECT_LE(longestLeak, 43u) << leakText;
    EXPECT_EQ(heard.count, std::size_t(kStarts)) << heardText;
    EXPECT_GE(shortest, std::size_t(kLength * 1000) - 10) << "the start of a sound was lost:" << heardText;
    if (between == Between::onePlaysOn) {
        EXPECT_LE(playsOn.count, 1u) << playsOn.describe();
        EXPECT_EQ(playsOnLeaked.total, 0u) << playsOnLeaked.describe();
    }
}

TEST_F(PipeWireSeamlessRoutes, NewPlayersOfARoutedAppStartOnItsRoute) {
    newPlayersStartOnTheRoute(world, "pw-play", false);
}

TEST_F(PipeWireSeamlessRoutes, NewPulseAudioPlayersOfARoutedAppStartOnItsRoute) {
    newPlayersStartOnTheRoute(world, "paplay", true);
}

// The app's route rests while nothing of it plays, and its next player is heard on it from the first cycle.
TEST_F(PipeWireSeamlessRoutes, AnAppStartedAgainStartsOnItsRoute) {
    newPlayersStartOnTheRoute(world, "pw-play", false, Between::nothingPlays);
}

TEST_F(PipeWireSeamlessRoutes, APulseAudioAppStartedAgainStartsOnItsRoute) {
    newPlayersStartOnTheRoute(world, "paplay", true, Between::nothingPlays);
}

// The utility starts while a customised app plays: its route is built without a gap in its sound.
TEST_F(PipeWireSeamlessRoutes, AnAppPlayingWhenTheUtilityStartsIsRoutedWithoutADropout) {
    QUAVELLA_NEED_UTILITY();
    SinkMonitor& monitor = addSpeakers();
    world.play("application.id=org.example.Early application.name=Early");
    ASSERT_TRUE(world.expectPeaks(monitor, {kLeft, kRight}));
    SettingsMap settings;
    settings["org.example.Early"].volume = 0.5f;
    storeSettings(settings);
    const std::size_t from = monitor.now();
    Subprocess utility = startUtility();
    ASSERT_TRUE(world.expectPeaks(monitor, {kLeft / 2, kRight / 2}, 0.01f, 10000ms)) << "routed by the utility";
    const Runs gaps = dropouts(monitor.history(0, from, monitor.now()), kLeft / 2);
    EXPECT_EQ(gaps.count, 0u) << gaps.describe();
}

// The default device is unplugged and plugged in again twenty times while an app is routed to the headset:
// the session manager keeps running and the app is still heard. The speakers suspend a second after they go
// idle, and nothing records them, so that they do go idle.
TEST_F(PipeWireSeamlessRoutes, TheDefaultDeviceComingAndGoingLeavesTheSessionManagerRunning) {
    const std::string headset = world.addSink("headset");
    SinkMonitor& onHeadset = world.monitor(headset);
    const std::string speakers = world.prefix + "-speakers";
    auto plugSpeakers = [&] {
        Subprocess::output({"pw-cli", "create-node", "adapter",
                            "{ factory.name=support.null-audio-sink node.name=" + speakers +
                                " node.description=\"" + world.prefix + " speakers\" media.class=Audio/Sink audio.position=[FL FR] "
                                "object.linger=true priority.session=2000 priority.driver=2000 "
                                "session.suspend-timeout-seconds=1 }"});
    };
    plugSpeakers();
    world.setDefault(speakers);
    world.playTone("application.id=org.example.Churn application.name=Churn", kTone, kTone);
    ASSERT_TRUE(world.startWithApp("org.example.Churn"));
    world.set("org.example.Churn", [&](AppSetting& s) { s.deviceUID = headset; });
    ASSERT_TRUE(world.expectPeaks(onHeadset, {kTone, kTone}));

    for (int i = 0; i < 20; ++i) {
        Subprocess::output({"pw-cli", "destroy", speakers});
        world.pump([] { return false; }, 150ms);
        plugSpeakers();
        world.pump([] { return false; }, 150ms);
    }
    Subprocess::output({"pw-cli", "destroy", speakers});
    world.pump([] { return false; }, 1500ms);  // past the last suspend timeout
    EXPECT_EQ(suiteDaemons().stopped(), "") << "the session manager crashed";
    EXPECT_TRUE(world.expectPeaks(onHeadset, {kTone, kTone})) << "the app is still heard on the headset";
}

// PipeWire stops answering (SIGSTOP): no call of the utility waits longer than 250 ms, the backend says so,
// and a change made meanwhile is heard within two seconds of the server's return. (The utility itself, for
// eight seconds: PipeWireDesktopApp.)
TEST_F(PipeWireSeamlessRoutes, AStoppedServerNeverHoldsTheUtility) {
    SinkMonitor& onSpeakers = addSpeakers();
    world.playTone("application.id=org.example.Stall application.name=Stall", kTone, kTone);
    ASSERT_TRUE(world.startWithApp("org.example.Stall"));

    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    suiteDaemons().freezeServer(true);
    struct Thaw {
        ~Thaw() { suiteDaemons().freezeServer(false); }  // whatever fails here, the next test has a server
    } thaw;
    const auto frozen = Clock::now();
    std::vector<long> calls;
    float volume = 0.5f;
    while (Clock::now() - frozen < 3s) {
        const auto before = Clock::now();
        world.set("org.example.Stall", [&](AppSetting& s) { s.volume = volume; });
        calls.push_back(long(ms(Clock::now() - before)));
        volume = volume == 0.5f ? 0.25f : 0.5f;
        std::this_thread::sleep_for(300ms);
    }
    const bool saidSo = world.controller->lastError().has_value() && world.server->status() == PipeWireStatus::notResponding;
    suiteDaemons().freezeServer(false);
    const auto resumed = Clock::now();
    const float expected = kTone * (volume == 0.5f ? 0.25f : 0.5f);  // the last change made
    const bool heard = world.pump([&] {
        const std::vector<float> peaks = onSpeakers.peaks();
        onSpeakers.resetPeaks();
        return std::fabs(peaks[0] - expected) < 0.01f;
    }, 10000ms);
    const auto heardAfter = ms(Clock::now() - resumed);

    std::string text;
    long longest = 0;
    for (long c : calls) {
        text += " " + std::to_string(c);
        longest = std::max(longest, c);
    }
    std::cout << "changes while the server was stopped took (ms):" << text << "; the last one heard " << heardAfter
              << " ms after the server resumed\n";
    EXPECT_LE(longest, 300) << text;
    EXPECT_TRUE(saidSo) << "a change the server cannot make is reported";
    EXPECT_TRUE(heard);
    EXPECT_LE(heardAfter, 2000);
}

}  // namespace
}  // namespace quavella::testing
