// One refresh of the controller over a busy simulated world: 10 devices and 50
// audio processes of 20 applications. The timer runs this every 2 seconds.
// The same with the applications as Linux knows them: a /proc tree, desktop entries and helper processes.
// What one refresh reads of the PipeWire backend's graph, with 20 and with 200 applications, and what taking in
// a change costs its loop thread.
// And one step of a volume drag with the real file store, against the in-memory store.

#include "RatioReporter.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/pipewire/PipeWireGraph.h"
#include "platform/pipewire/PipeWireProcesses.h"
#include "platform/pipewire/ProcessInspector.h"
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
        world.server.addProcess(SimProcessSetup{0, 1000 + p, key, p % 3 != 0, {}});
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
        world.server.addProcess(SimProcessSetup{0, 1000 + p, "org.example.app" + std::to_string(app), p % 3 != 0, {}});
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

// The PipeWire backend's graph, fed by hand as its connection would: `apps` applications, each a client with
// one playback stream (two output ports, linked to the default sink), half of them running; ten sinks with two
// playback and two monitor ports each; the server's other objects (modules, factories, devices); the "default"
// metadata naming the first sink.
PipeWireGraph busyGraph(int apps) {
    PipeWireGraph graph;
    std::uint32_t next = 30;
    for (int i = 0; i < 30; ++i) graph.add(next++, PipeWireKind::other, {{"object.serial", std::to_string(i)}});
    auto port = [&](std::uint32_t node, const char* direction, int id, bool monitor) {
        PipeWireProperties props = {{"node.id", std::to_string(node)}, {"port.direction", direction},
                                    {"port.id", std::to_string(id)}, {"audio.channel", id == 0 ? "FL" : "FR"}};
        if (monitor) props["port.monitor"] = "true";
        const std::uint32_t global = next++;
        graph.add(global, PipeWireKind::port, std::move(props));
        return global;
    };
    std::uint32_t defaultSink = 0;
    std::vector<std::uint32_t> sinkPorts;
    for (int d = 0; d < 10; ++d) {
        const std::uint32_t sink = next++;
        if (d == 0) defaultSink = sink;
        const std::string name = "alsa_output.card" + std::to_string(d) + ".analog-stereo";
        graph.add(sink, PipeWireKind::node,
                  {{"media.class", "Audio/Sink"}, {"node.name", name},
                   {"node.description", "Card " + std::to_string(d)}});
        for (int c = 0; c < 2; ++c) {
            const std::uint32_t in = port(sink, "in", c, false);
            if (d == 0) sinkPorts.push_back(in);
            port(sink, "out", c, true);
        }
    }
    for (int a = 0; a < apps; ++a) {
        const std::string pid = std::to_string(10000 + a);
        const PipeWireProperties application = {{"application.name", "Application " + std::to_string(a)},
                                                {"application.process.id", pid},
                                                {"application.process.binary", "app" + std::to_string(a)}};
        const std::uint32_t client = next++;
        PipeWireProperties clientProps = application;
        clientProps["pipewire.sec.pid"] = pid;  // as the server sets it for a native client
        graph.add(client, PipeWireKind::client, std::move(clientProps));
        const std::uint32_t stream = next++;
        PipeWireProperties props = application;
        props.insert({{"media.class", "Stream/Output/Audio"}, {"node.name", "app" + std::to_string(a)},
                      {"client.id", std::to_string(client)}});
        graph.add(stream, PipeWireKind::node, std::move(props));
        graph.updateInfo(stream, {}, a % 2 == 0 ? "running" : "idle");
        for (int c = 0; c < 2; ++c) {
            const std::uint32_t out = port(stream, "out", c, false);
            graph.add(next++, PipeWireKind::link,
                      {{"link.output.node", std::to_string(stream)}, {"link.output.port", std::to_string(out)},
                       {"link.input.node", std::to_string(defaultSink)},
                       {"link.input.port", std::to_string(sinkPorts[std::size_t(c)])}});
        }
    }
    const std::uint32_t metadata = next++;
    graph.add(metadata, PipeWireKind::metadata, {{"metadata.name", "default"}});
    graph.setDefaultMetadata(metadata);
    graph.setMetadata(0, std::string(PipeWireGraph::kDefaultSinkKey),
                      PipeWireMetadataEntry{"Spa:String:JSON",
                                            PipeWireGraph::nameAsJSON("alsa_output.card0.analog-stereo")});
    return graph;
}

// The kernel's answers for the busy graph's processes: each runs, as the utility's user.
class BusyInspector final : public ProcessInspector {
public:
    std::optional<std::uint32_t> owner(std::int32_t) const override { return 1000; }
    std::optional<std::string> executableName(std::int32_t pid) const override {
        return "app" + std::to_string(pid - 10000);
    }
    std::int32_t selfPID() const override { return 1; }
    std::uint32_t selfUser() const override { return 1000; }
};

// The busy graph with its process objects taken in, as the backend keeps them.
struct BusyWorld {
    explicit BusyWorld(int apps) : graph(busyGraph(apps)), processes(inspector) { processes.update(graph); }
    BusyInspector inspector;
    PipeWireGraph graph;
    PipeWireProcesses processes;
};

// The graph reads of one refresh on PipeWire, as the backend answers the refresh's property reads, each of
// which looks for a process object of that ID first, then for a device: the device list (size, then data),
// each device's channels (its playback ports: size, then data), UID and name; the default output; the process
// list (size, then data), each taking in the graph's processes first; each process's process ID, identity and
// state.
void readAsARefreshDoes(BusyWorld& world) {
    const PipeWireGraph& graph = world.graph;
    auto device = [&](AudioObjectID id) -> const PipeWireGlobal* {
        if (world.processes.find(id)) return nullptr;
        const PipeWireGlobal* node = graph.node(id);
        return node && graph.isDevice(*node) ? node : nullptr;
    };
    benchmark::DoNotOptimize(graph.devices());                 // the size
    for (const PipeWireGlobal* listed : graph.devices()) {  // then the data
        for (int read = 0; read < 2; ++read)
            benchmark::DoNotOptimize(graph.ports(device(listed->objectID)->globalID, "in"));
        benchmark::DoNotOptimize(device(listed->objectID)->prop("node.name"));
        benchmark::DoNotOptimize(device(listed->objectID)->prop("node.description"));
    }
    benchmark::DoNotOptimize(graph.defaultOutput());
    for (int read = 0; read < 2; ++read) {  // the size, then the data
        world.processes.update(world.graph);
        benchmark::DoNotOptimize(world.processes.list());
    }
    for (const PipeWireProcess* listed : world.processes.list()) {
        benchmark::DoNotOptimize(world.processes.find(listed->objectID)->pid);
        const PipeWireProcess* process = world.processes.find(listed->objectID);
        benchmark::DoNotOptimize(graph.application(*graph.global(process->streams.front())).identity);
        benchmark::DoNotOptimize(world.processes.running(graph, *world.processes.find(listed->objectID)));
    }
}

void BM_GraphRefreshReads(benchmark::State& state) {
    BusyWorld world(int(state.range(0)));
    for (auto _ : state) readAsARefreshDoes(world);
    state.counters["processes"] = double(world.processes.list().size());
    bench::baseline(state, "BM_ServerReads");
}
BENCHMARK(BM_GraphRefreshReads)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

// What the loop thread does when a player starts or stops (an info event of its stream): the process objects
// taken in again, which the refresh's reads then find done.
void BM_GraphTakeInAChange(benchmark::State& state) {
    BusyWorld world(int(state.range(0)));
    const std::uint32_t stream = world.graph.streams().front()->globalID;
    bool running = false;
    for (auto _ : state) {
        world.graph.updateInfo(stream, {}, (running = !running) ? "running" : "idle");
        world.processes.update(world.graph);
    }
    bench::baseline(state, "BM_ServerReads");
}
BENCHMARK(BM_GraphTakeInAChange)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

// The application behind a process ID, as the backend answers it.
std::optional<PipeWireApplication> applicationOf(const BusyWorld& world, std::int32_t pid) {
    return world.processes.applicationOf(world.graph, pid);
}

// A refresh that meets every application for the first time: the Linux adapter asks the backend, once per new
// process, for the application behind its process ID.
void BM_GraphFirstLookups(benchmark::State& state) {
    const BusyWorld world(int(state.range(0)));
    for (auto _ : state)
        for (std::int32_t pid = 10000; pid < 10000 + state.range(0); ++pid)
            benchmark::DoNotOptimize(applicationOf(world, pid));
    if (!applicationOf(world, 10000 + std::int32_t(state.range(0)) - 1))
        state.SkipWithError("a process's application was not found");
    bench::baseline(state, "BM_ServerReads");
}
BENCHMARK(BM_GraphFirstLookups)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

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
