// Routes under real-time IO: the main thread writes the cells and builds and destroys routes while
// the server's IO threads run the callbacks. Meant to run under ThreadSanitizer as well.

#include "routes/AppTap.h"

#include "RouteWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace quavella::testing {
namespace {

TEST(AppTapRealTime, CellWritesAndRebuildsWhileIORuns) {
    RouteWorld world;
    OutputDevice interface = world.add("interface", {2, 4}, {1});
    const std::vector<OutputDevice> devices = {world.speakers, world.headset, interface};
    AudioObjectID helper = world.server.addProcess(
        SimProcessSetup{0, 502, "com.example.helper", true, SimSignal::sine(0.5f, 1000)});
    const std::vector<std::vector<AudioObjectID>> apps = {{world.player}, {helper}, {world.player}};

    std::vector<std::unique_ptr<AppTap>> routes;
    for (std::size_t i = 0; i < devices.size(); ++i)
        routes.push_back(std::make_unique<AppTap>(world.server, apps[i], devices[i], 1.0f, ChannelMode::stereo));

    world.server.resetPeaks();
    world.server.startRealTime(std::chrono::microseconds(250), 64);
    // A fixed amount of work, for at least 800 ms: a loaded machine makes the run longer, never smaller.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    int writes = 0;
    int rebuilds = 0;
    for (int i = 0; i < 1000 || std::chrono::steady_clock::now() < deadline; ++i) {
        for (auto& route : routes) {
            route->gainPtr()->store(static_cast<float>(i % 151) / 100.0f, std::memory_order_relaxed);
            route->modePtr()->store(i % 3, std::memory_order_relaxed);
            ++writes;
        }
        if (i % 100 == 99) {
            const std::size_t k = static_cast<std::size_t>(i / 100) % routes.size();
            routes[k].reset();  // stopped and gone before the next one is built on the same device
            routes[k] = std::make_unique<AppTap>(world.server, apps[k], devices[k], 0.5f, ChannelMode::left);
            ++rebuilds;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    world.server.stopRealTime();
    RecordProperty("writes", writes);
    RecordProperty("rebuilds", rebuilds);
    for (const OutputDevice& device : devices)  // the callbacks ran meanwhile
        EXPECT_GT(world.server.peaks(device.uid).at(0), 0.0f) << device.uid;
    EXPECT_EQ(world.server.liveTaps(), routes.size());
    EXPECT_EQ(world.server.liveAggregates(), routes.size());
    EXPECT_EQ(world.server.liveIOProcs(), routes.size());

    // The last values written are the ones the next cycle plays.
    routes[1]->gainPtr()->store(0.5f, std::memory_order_relaxed);  // the helper's sine on the headset
    routes[1]->modePtr()->store(rawValue(ChannelMode::stereo), std::memory_order_relaxed);
    routes[0]->gainPtr()->store(1.0f, std::memory_order_relaxed);  // the player on the speakers
    routes[0]->modePtr()->store(rawValue(ChannelMode::right), std::memory_order_relaxed);
    routes[2].reset();
    std::vector<float> speakers = world.play(world.speakers, 4);
    ASSERT_EQ(speakers.size(), 2u);
    EXPECT_NEAR(speakers[0], 0.0f, 1e-6f);
    EXPECT_NEAR(speakers[1], (kLeft + kRight) * 0.5f, 1e-6f);
    std::vector<float> headset = world.server.peaks(world.headset.uid);
    ASSERT_EQ(headset.size(), 2u);
    EXPECT_GT(headset[0], 0.1f);
    EXPECT_LE(headset[0], 0.25f + 1e-6f);

    routes.clear();
    EXPECT_EQ(world.liveObjects(), 0u);
}

}  // namespace
}  // namespace quavella::testing
