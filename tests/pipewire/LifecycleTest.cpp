// The utility's life among other applications: WirePlumber's stream memory, quitting and being killed, the
// server going away, an idle app, and what a route costs in latency and set-up time.

#include "pipewire/ImpulseRecorder.h"
#include "pipewire/PipeWireDaemons.h"
#include "pipewire/PipeWireEndToEnd.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <algorithm>
#include <map>
#include <optional>
#include <thread>

namespace quavella::testing {
namespace {

using PipeWireLifecycle = PipeWireEndToEnd;

// WirePlumber replays a target it saved for one stream to every later stream with the same key (its
// media.role first): a second game starting while the first is routed must still play normally.
TEST_F(PipeWireLifecycle, AnotherAppWithTheSameRoleIsNotSentIntoARoute) {
    SinkMonitor& onSpeakers = addSpeakers();
    const std::string headset = world.addSink("headset");
    SinkMonitor& onHeadset = world.monitor(headset);
    world.play("application.id=org.example.GameA application.name=GameA media.role=Game");
    ASSERT_TRUE(world.startWithApp("org.example.GameA"));
    world.set("org.example.GameA", [&](AppSetting& s) {
        s.deviceUID = headset;
        s.volume = 0.5f;
    });
    EXPECT_TRUE(world.expectPeaks(onHeadset, {kLeft / 2, kRight / 2}));

    world.play("application.id=org.example.GameB application.name=GameB media.role=Game");
    ASSERT_TRUE(world.pump([&] { return world.listed("org.example.GameB") && world.listed("org.example.GameB")->isPlaying; }));
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {kLeft, kRight})) << "the second game plays normally";
    EXPECT_TRUE(world.expectPeaks(onHeadset, {kLeft / 2, kRight / 2})) << "and only the first is routed";
}

TEST_F(PipeWireLifecycle, QuittingOrKillingTheUtilityReturnsEveryAppToNormalPlayback) {
    QUAVELLA_NEED_UTILITY();
    SinkMonitor& monitor = addSpeakers();
    world.play("application.id=org.example.Quit application.name=Quit media.role=Music");
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft, kRight}));

    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "quit (SIGTERM)" : "killed (SIGKILL)");
        SettingsMap settings;
        settings["org.example.Quit"].volume = 0.5f;
        storeSettings(settings);
        Subprocess utility = startUtility();
        EXPECT_TRUE(world.expectPeaks(monitor, {kLeft / 2, kRight / 2}, 0.01f, 10000ms)) << "routed by the utility";
        EXPECT_FALSE(world.helperNodes().empty());
        const int status = utility.stop(signal);
        EXPECT_EQ(status, signal == SIGTERM ? 0 : -SIGKILL);
        EXPECT_TRUE(world.expectPeaks(monitor, {kLeft, kRight})) << "plays normally again";
        EXPECT_TRUE(eventually([&] { return world.helperNodes().empty(); })) << world.helperNodes().front();
        if (signal == SIGTERM) {
            EXPECT_TRUE(world.targetEntries().empty()) << world.targetEntries().front();
        }
    }

    // A killed utility cannot clean up its routing entries; the next start removes what it left.
    {
        storeSettings({});
        Subprocess utility = startUtility();
        EXPECT_TRUE(eventually([&] { return world.targetEntries().empty(); }, 10000ms))
            << world.targetEntries().front();
    }
    // None of WirePlumber's memory may name a helper sink.
    const std::string memory = wirePlumberMemory();
    EXPECT_EQ(memory.find("local.quavella"), std::string::npos) << memory;
}

// PipeWire restarted under the utility: no devices meanwhile, no route, and everything back when the
// server is; the connection listener hears both.
TEST_F(PipeWireLifecycle, TheServerGoingAwayAndComingBack) {
    world.addDefaultSink("speakers");
    world.play("application.id=org.example.Restart application.name=Restart");
    ASSERT_TRUE(world.startWithApp("org.example.Restart"));
    std::vector<bool> heard;
    world.server->setStatusListener([&](PipeWireStatus status) { heard.push_back(status == PipeWireStatus::running); });
    world.set("org.example.Restart", [](AppSetting& s) { s.volume = 0.5f; });
    ASSERT_TRUE(world.routed("org.example.Restart"));

    suiteDaemons().stop();
    EXPECT_TRUE(world.pump([&] { return world.controller->devices().empty() && !world.server->connected(); }));
    EXPECT_FALSE(world.routed("org.example.Restart"));

    ASSERT_EQ(suiteDaemons().start(), std::nullopt);
    SinkMonitor& monitor = addSpeakers();  // the server's objects went with it
    world.play("application.id=org.example.Restart application.name=Restart");
    EXPECT_TRUE(world.pump([&] { return world.routed("org.example.Restart"); }, 10000ms));
    EXPECT_TRUE(world.expectPeaks(monitor, {kLeft / 2, kRight / 2}));
    // A server on its way down may still take a connection for a moment: lost, then back, at least once.
    ASSERT_FALSE(heard.empty());
    EXPECT_FALSE(heard.front());
    EXPECT_TRUE(heard.back());
}

// An app that goes idle leaves its route in place, and the device suspends; it wakes when the app plays.
TEST_F(PipeWireLifecycle, AnIdleAppsRouteLetsItsDeviceSuspend) {
    const std::string speakers = world.addDefaultSink("speakers", true);  // no monitor: it would wake it
    Subprocess& player = world.playProbe({"--prop", "application.id=org.example.Idle", "--prop", "application.name=Idle"});
    ASSERT_TRUE(world.startWithApp("org.example.Idle"));
    world.set("org.example.Idle", [](AppSetting& s) { s.volume = 0.5f; });
    ASSERT_TRUE(world.routed("org.example.Idle"));
    EXPECT_TRUE(eventually([&] { return PipeWireWorld::nodeState(speakers) == "running"; }));

    player.signal(SIGUSR1);  // the app goes idle
    EXPECT_TRUE(eventually([&] { return PipeWireWorld::nodeState(speakers) == "suspended"; }, 10000ms))
        << PipeWireWorld::nodeState(speakers);
    ASSERT_TRUE(world.settle()) << "the app's going idle, delivered";
    EXPECT_TRUE(world.routed("org.example.Idle"));

    player.signal(SIGUSR2);
    EXPECT_TRUE(eventually([&] { return PipeWireWorld::nodeState(speakers) == "running"; }));
}

// Impulses at known graph positions, recorded from the sink: a route adds no latency (the same offset as
// the direct path), and audio arrives through it within a few cycles of the update call.
TEST_F(PipeWireLifecycle, ARouteAddsNoLatency) {
    constexpr std::uint64_t kPeriod = 480;  // an impulse every 10 ms: the arrival of the route is seen within that
    const std::string speakers = world.addDefaultSink("speakers");
    ImpulseRecorder recorder(speakers, kPeriod);
    world.playProbe({"--prop", "application.id=org.example.Impulse", "--prop", "application.name=Impulse", "--impulse",
                     std::to_string(kPeriod)});
    ASSERT_TRUE(world.startWithApp("org.example.Impulse"));

    // The offset most impulses of that level arrived at: a loaded machine may shift a few of them by a
    // quantum (an xrun of the recorder or the player), which says nothing of the route.
    auto offset = [&](std::chrono::steady_clock::time_point from, float level) -> std::optional<std::uint64_t> {
        std::map<std::uint64_t, int> seen;
        for (const Impulse& i : recorder.since(from))
            if (std::fabs(i.level - level) < 0.05f) ++seen[i.offset];
        if (seen.empty()) return std::nullopt;
        return std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    };
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return offset(start, 1.0f).has_value(); }));
    std::this_thread::sleep_for(500ms);
    const std::optional<std::uint64_t> direct = offset(start, 1.0f);

    const auto update = std::chrono::steady_clock::now();
    world.set("org.example.Impulse", [](AppSetting& s) { s.volume = 0.5f; });
    const auto built = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return offset(built, 0.5f).has_value(); }));
    const auto firstRouted = recorder.since(built);
    std::this_thread::sleep_for(500ms);
    const std::optional<std::uint64_t> routed = offset(built, 0.5f);

    ASSERT_TRUE(direct && routed);
    EXPECT_EQ(*routed, *direct) << "a route must play in the same graph cycle";
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (const Impulse& i : firstRouted)
        if (std::fabs(i.level - 0.5f) < 0.05f) {
            std::cout << "route build: update() " << ms(built - update) << " ms; first routed impulse seen "
                      << ms(i.seen - update) << " ms after update() (impulses every 10 ms)\n";
            break;
        }
    std::cout << "offset direct " << *direct << ", routed " << *routed << " frames\n";
}

}  // namespace
}  // namespace quavella::testing
