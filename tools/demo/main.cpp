// A console tour of the simulated audio world: devices, default output,
// processes, and what each device plays over a few IO cycles.

#include "audio/AudioSystem.h"
#include "platform/fake/ManualMainQueue.h"
#include "platform/sim/SimulatedAudioServer.h"

#include <cstdio>

using namespace quavella;

int main() {
    ManualMainQueue mainQueue;
    SimulatedAudioServer server(mainQueue);
    server.populateDemoWorld();
    mainQueue.drain();

    const auto devices = AudioSystem::outputDevices(server);
    const AudioObjectID defaultID = AudioSystem::defaultOutputDeviceID(server);
    std::printf("Output devices:\n");
    for (const auto& d : devices)
        std::printf("  %c %-3u %-18s %-16s %u ch\n", d.id == defaultID ? '*' : ' ', d.id, d.name.c_str(),
                    d.uid.c_str(), server.outputChannelCount(d.uid));

    std::printf("\nAudio processes:\n");
    for (const auto& p : AudioSystem::processes(server))
        std::printf("  %-3u pid %-6d %-32s %s\n", p.objectID, p.pid, p.bundleID.value_or("-").c_str(),
                    p.isRunningOutput ? "playing" : "quiet");

    constexpr int kCycles = 10;
    constexpr std::uint32_t kFrames = 512;
    server.runCycles(kCycles, kFrames);
    std::printf("\nPeaks over %d cycles of %u frames:\n", kCycles, kFrames);
    for (const auto& d : devices) {
        std::printf("  %-18s", d.name.c_str());
        for (float peak : server.peaks(d.uid)) std::printf(" %.3f", peak);
        std::printf("\n");
    }
    return 0;
}
