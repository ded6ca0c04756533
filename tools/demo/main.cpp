// A console tour of the simulated audio world: devices, default output,
// processes, the applications they group into, and what each device plays
// over a few IO cycles.

#include "audio/AudioSystem.h"
#include "model/AppResolver.h"
#include "platform/fake/ManualMainQueue.h"
#include "platform/sim/DemoRunningApplications.h"
#include "platform/sim/SimulatedAudioServer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quavella;

int main() {
    ManualMainQueue mainQueue;
    SimulatedAudioServer server(mainQueue);
    server.populateDemoWorld();
    // The server was given this queue, so anything it posted while the world was being filled runs
    // here, before the lists below are read.
    mainQueue.drain();

    const auto devices = AudioSystem::outputDevices(server);
    // Compared with each device's ID below to put the asterisk on the default one.
    const AudioObjectID defaultID = AudioSystem::defaultOutputDeviceID(server);
    std::printf("Output devices:\n");
    for (const auto& d : devices)
        std::printf("  %c %-3u %-18s %-16s %u ch\n", d.id == defaultID ? '*' : ' ', d.id, d.name.c_str(),
                    d.uid.c_str(), server.outputChannelCount(d.uid));

    std::printf("\nAudio processes:\n");
    // A process without a bundle ID shows "-" in that column.
    for (const auto& p : AudioSystem::processes(server))
        std::printf("  %-3u pid %-6d %-32s %s\n", p.objectID, p.pid, p.bundleID.value_or("-").c_str(),
                    p.isRunningOutput ? "playing" : "quiet");

    // As the utility lists them: a helper under the application responsible for it.
    DemoRunningApplications applications;
    // The groups are moved out of the keyed result into a vector so that they can be sorted by
    // name. The one applications object fills both of the first two parameters.
    std::vector<AppResolver::OwnerGroup> groups;
    for (auto& [key, group] : AppResolver::groupByOwner(applications, applications, AudioSystem::processes(server)))
        groups.push_back(std::move(group));
    // Groups with equal names may come out in either order, since std::sort is not stable.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.owner.name < b.owner.name; });
    std::printf("\nApplications:\n");
    for (const auto& g : groups) {
        std::printf("  %-12s %-24s %-8s processes", g.owner.name.c_str(), g.owner.key.c_str(),
                    g.playing ? "playing" : "quiet");
        for (AudioObjectID id : g.ids) std::printf(" %u", id);
        std::printf("\n");
    }

    // Ten cycles of 512 frames make 5120 frames for the peaks to cover.
    constexpr int kCycles = 10;
    constexpr std::uint32_t kFrames = 512;
    server.runCycles(kCycles, kFrames);
    std::printf("\nPeaks over %d cycles of %u frames:\n", kCycles, kFrames);
    // This is the list taken before the cycles ran; the peaks are looked up by UID.
    for (const auto& d : devices) {
        std::printf("  %-18s", d.name.c_str());
        for (float peak : server.peaks(d.uid)) std::printf(" %.3f", peak);
        std::printf("\n");
    }
    return 0;
}
