// One refresh of the controller over a busy simulated world: 10 devices and 50
// audio processes of 20 applications. The timer runs this every 2 seconds.
// The same with the applications as Linux knows them: a /proc tree, desktop entries and helper processes.
// And one step of a volume drag with the real file store, against the in-memory store.

#include "RatioReporter.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/posix/FilePreferenceStore.h"
#include "support/ControllerWorld.h"
#include "support/FakeDesktopTree.h"
#include "support/TemporaryDirectory.h"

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

// The same 50 processes of 20 applications on Linux: each application's first process is its main one, with a
// desktop entry that starts it; the others are its helpers (children with its executable), whose walk up the
// parent chain groups them under it. What a refresh reads of them must not cost it more than twice as much.
void BM_RefreshLinux(benchmark::State& state) {
    testing::FakeDesktopTree tree;
    testing::FakeStreams streams;
    testing::ControllerWorld world;
    for (int d = 0; d < 10; ++d)
        world.device("device-" + std::to_string(d), {2},
                     d % 3 == 0 ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
    for (int app = 0; app < 20; ++app) {
        const std::string exe = "/opt/app" + std::to_string(app) + "/bin/app";
        tree.entry("system", "org.example.app" + std::to_string(app) + ".desktop",
                   testing::FakeDesktopTree::application("Application " + std::to_string(app), exe + " %U",
                                                         "Name[de]=Anwendung " + std::to_string(app) + "\n"));
    }
    for (int p = 0; p < 50; ++p) {
        const int app = p % 20;
        const std::string exe = "/opt/app" + std::to_string(app) + "/bin/app";
        const std::int32_t parent = p < 20 ? 1 : 1000 + app;
        std::vector<std::string> arguments{exe};
        if (p >= 20) arguments.push_back("--type=renderer");
        tree.process(1000 + p, testing::FakeProcess{parent, "app", exe, arguments, "0::/", ""});
        streams.streams[1000 + p] = StreamApplication{std::nullopt, std::nullopt, "app", std::nullopt, "app"};
        world.server.addProcess(SimProcessSpec{0, 1000 + p, "org.example.app" + std::to_string(app), p % 3 != 0, {}});
    }
    LinuxRunningApplications linux(tree.desktop("de_DE.UTF-8"), streams);
    world.runningApplications = &linux;
    world.responsibleProcesses = &linux;
    world.start();
    world.server.setJournalEnabled(false);
    for (auto _ : state) world.controller->refresh();
    state.counters["apps"] = double(world.controller->apps().size());
    if (world.controller->apps().size() != 20) state.SkipWithError("the helpers were not grouped");
    bench::baseline(state, "BM_Refresh");
}
BENCHMARK(BM_RefreshLinux)->Unit(benchmark::kMicrosecond);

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

// One step of a volume drag on a routed app: update() stores the whole settings map and writes the route's gain
// cell. The map is stored at every step, so whatever the store does on the main thread shows here.
void dragSteps(benchmark::State& state, testing::ControllerWorld& world) {
    world.device("speakers");
    world.app(200, "org.example.music", "Music");
    world.start();
    world.server.setJournalEnabled(false);
    world.set("org.example.music", [](AppSetting& s) { s.volume = 0.5f; });  // builds the route
    const AudioApp app = *world.listed("org.example.music");
    const float volumes[2] = {0.5f, 0.6f};
    std::size_t step = 0;
    for (auto _ : state) {
        world.controller->update(app, [&](AppSetting& s) { s.volume = volumes[++step & 1]; });
        if ((step & 1023) == 0) world.store.clearWrites();  // the memory store's record of writes would only grow
    }
    if (world.controller->routes().size() != 1) state.SkipWithError("the drag rebuilt the route");
}

void BM_DragStepFileStore(benchmark::State& state) {
    testing::TemporaryDirectory directory;
    FilePreferenceStore store(directory.path() / "quavella");
    testing::ControllerWorld world;
    world.defaults = &store;
    dragSteps(state, world);
    bench::baseline(state, "BM_DragStepMemoryStore");
}
BENCHMARK(BM_DragStepFileStore)->Unit(benchmark::kMicrosecond);

void BM_DragStepMemoryStore(benchmark::State& state) {
    testing::ControllerWorld world;
    dragSteps(state, world);
}
BENCHMARK(BM_DragStepMemoryStore)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quavella

int main(int argc, char** argv) { return quavella::bench::runWithRatios(argc, argv); }
