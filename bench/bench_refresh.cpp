// One refresh of the controller over a busy simulated world: 10 devices and 50
// audio processes of 20 applications. The timer runs this every 2 seconds.

#include "RatioReporter.h"
#include "support/ControllerWorld.h"

#include <benchmark/benchmark.h>

namespace quavella {
namespace {

void populate(testing::ControllerWorld& world) {
    for (int d = 0; d < 10; ++d)
        world.device("device-" + std::to_string(d), {2},
                     d % 3 == 0 ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
    for (int p = 0; p < 50; ++p) {
        int app = p % 20;
        std::string key = "org.example.app" + std::to_string(app);
        world.apps.setApp(1000 + p, key, "Application " + std::to_string(app));
        world.server.addProcess(SimProcessSpec{0, 1000 + p, key, p % 3 != 0, {}});
    }
    world.start();
    world.server.setJournalEnabled(false);  // the journal is for tests; a long run would only grow it
}

void BM_Refresh(benchmark::State& state) {
    testing::ControllerWorld world;
    populate(world);
    for (auto _ : state) world.controller->refresh();
    state.counters["apps"] = double(world.controller->apps().size());
    bench::baseline(state, "BM_ServerReads");
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMicrosecond);

// Baseline: only reading what a refresh reads from the server (devices, default output, processes).
void BM_ServerReads(benchmark::State& state) {
    testing::ControllerWorld world;
    populate(world);
    for (auto _ : state) {
        benchmark::DoNotOptimize(AudioSystem::outputDevices(world.server));
        benchmark::DoNotOptimize(AudioSystem::defaultOutputDeviceID(world.server));
        benchmark::DoNotOptimize(AudioSystem::processes(world.server));
    }
}
BENCHMARK(BM_ServerReads)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quavella

int main(int argc, char** argv) { return quavella::bench::runWithRatios(argc, argv); }
