// Two routed apps on one device share that device's filter node: each keeps its own level and channel mode,
// and a route that joins or leaves the node leaves no gap in the other's audio.

#include "pipewire/ImpulseRecorder.h"
#include "pipewire/PipeWireEndToEnd.h"
#include "support/Sanitizers.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace quavella::testing {
namespace {

using PipeWireSharedDevice = PipeWireEndToEnd;

// Under the address sanitizer the graph cycle's code runs several times slower, and a loaded machine then
// misses cycles whatever the routes do: the clicks' spacing is checked only in a build that keeps real time.
#if defined(QUAVELLA_ADDRESS_SANITIZER)
constexpr bool kRealTime = false;
#else
constexpr bool kRealTime = true;
#endif

constexpr std::uint64_t kPeriod = 480;  // the probe's impulses, every 10 ms
// The recorder reports each impulse's graph position modulo this: in effect, its absolute position.
constexpr std::uint64_t kWholeGraph = std::uint64_t(1) << 62;
constexpr float kTone = 0.2f;  // the tone routed: its mono mix, 0.4, at half volume

// The largest distance between consecutive impulses of this level on the left since `from`, in frames;
// kPeriod when none is missing. Zero when fewer than two were heard.
std::uint64_t largestGap(const ImpulseRecorder& recorder, std::chrono::steady_clock::time_point from, float level) {
    std::vector<std::uint64_t> positions;
    for (const Impulse& i : recorder.since(from))
        if (i.channel == 0 && std::fabs(i.level - level) < 0.05f) positions.push_back(i.offset);
    std::sort(positions.begin(), positions.end());
    std::uint64_t gap = 0;
    for (std::size_t i = 1; i < positions.size(); ++i) gap = std::max(gap, positions[i] - positions[i - 1]);
    return gap;
}

std::size_t deviceNodes() {
    auto nodes = PipeWireWorld::helperNodes();
    return std::size_t(std::count_if(nodes.begin(), nodes.end(), [](const std::string& n) {
        return n.starts_with(PipeWireAudioServer::kDeviceNodePrefix);
    }));
}

TEST_F(PipeWireSharedDevice, TwoRoutedAppsKeepTheirOwnLevelsAndNeitherGlitchesTheOther) {
    SinkMonitor& onSpeakers = addSpeakers();
    const std::string headset = world.addSink("headset");
    SinkMonitor& onHeadset = world.monitor(headset);
    ImpulseRecorder recorder(speakers, kWholeGraph);
    world.playProbe({"--prop", "application.id=org.example.Clicks", "--prop", "application.name=Clicks", "--impulse",
                     std::to_string(kPeriod)});
    // The tone plays on the right only, so that nothing but the clicks ever reaches the left.
    world.playProbe({"--prop", "application.id=org.example.Tone", "--prop", "application.name=Tone", "--left", "0",
                     "--right", "0.8"});
    ASSERT_TRUE(world.startWithApp("org.example.Clicks"));
    ASSERT_TRUE(world.startWithApp("org.example.Tone"));

    // The clicks at half volume on the left only (their mono mix is 1.0); the tone stays unrouted for now.
    world.set("org.example.Clicks", [](AppSetting& s) {
        s.volume = 0.5f;
        s.channels = ChannelMode::left;
    });
    ASSERT_TRUE(world.routed("org.example.Clicks"));
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return largestGap(recorder, since, 0.5f) > 0; })) << "no routed clicks";

    // The tone joins the node while the clicks play: right only (its mono mix is 0.4), at its own level.
    since = std::chrono::steady_clock::now();
    world.set("org.example.Tone", [](AppSetting& s) {
        s.volume = 0.5f;
        s.channels = ChannelMode::right;
    });
    ASSERT_TRUE(world.routed("org.example.Tone"));
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.5f, kTone}));
    EXPECT_EQ(deviceNodes(), 1u) << "both routes on the speakers' node";
    const std::uint64_t joining = largestGap(recorder, since, 0.5f);
    if (kRealTime) {
        EXPECT_EQ(joining, kPeriod) << "a gap in the clicks while the tone's route joined";
    }

    // Each app's own level: the clicks louder, the tone unchanged.
    world.set("org.example.Clicks", [](AppSetting& s) { s.volume = 0.75f; });
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.75f, kTone}));

    // The tone leaves the speakers' node for the headset while the clicks play.
    since = std::chrono::steady_clock::now();
    world.set("org.example.Tone", [&](AppSetting& s) { s.deviceUID = headset; });
    EXPECT_TRUE(world.expectPeaks(onHeadset, {0.0f, kTone}));
    EXPECT_TRUE(world.expectPeaks(onSpeakers, {0.75f, 0.0f}));
    // The old route torn down to the last link, and the clicks recorded past that: 100 ms of them after it.
    ASSERT_TRUE(world.settle());
    const auto settled = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] {
        const auto after = recorder.since(settled);
        return std::count_if(after.begin(), after.end(), [](const Impulse& i) {
                   return i.channel == 0 && std::fabs(i.level - 0.75f) < 0.05f;
               }) >= 10;
    })) << "no clicks recorded after the teardown";
    const std::uint64_t leaving = largestGap(recorder, since, 0.75f);
    if (kRealTime) {
        EXPECT_EQ(leaving, kPeriod) << "a gap in the clicks while the tone's route left";
    }
    EXPECT_EQ(deviceNodes(), 2u) << "one node per device";
    std::cout << "largest distance between clicks: " << joining << " frames while a route joined, " << leaving
              << " while one left (" << kPeriod << " is none missing)\n";

    // The last route to a device takes its node with it.
    world.set("org.example.Tone", [](AppSetting& s) { s = AppSetting{}; });
    EXPECT_FALSE(world.routed("org.example.Tone"));
    EXPECT_TRUE(eventually([&] { return deviceNodes() == 1u; }));
}

}  // namespace
}  // namespace quavella::testing
