// One graph cycle of a route on PipeWire at quantum 1024, as the filter's process callback runs it: the real-time
// slot, the port buffers made into buffer lists, and the route's own IO block (an AppTap's, with its render
// kernel), from the helper sink's two monitor channels to a stereo device's two playback ports. Baseline: a
// memcpy of the same output bytes. And five routes on one device's node (each rendered in turn, the later
// ones summed in), against the same five routes each writing outputs of their own.

#include "RatioReporter.h"
#include "platform/pipewire/RealTimeSlot.h"
#include "platform/pipewire/RouteCycle.h"
#include "routes/AppTap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace quavella;

constexpr std::uint32_t kQuantum = 1024;

// Accepts the route's calls and keeps its IO block, as the PipeWire backend does.
class BlockKeepingHardware final : public AudioHardware {
public:
    OSStatus getPropertyDataSize(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t& size) override {
        size = 0;
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus getPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t&, void*) override {
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus setPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t, const void*) override {
        return kAudioHardwareIllegalOperationError;
    }
    OSStatus addPropertyListener(AudioObjectID, const AudioObjectPropertyAddress&, AudioObjectPropertyListener) override {
        return kAudioNoError;
    }
    OSStatus createProcessTap(const TapDescription&, AudioObjectID& out) override { return out = 10, kAudioNoError; }
    OSStatus createAggregateDevice(const Dictionary&, AudioObjectID& out) override { return out = 20, kAudioNoError; }
    OSStatus createIOProc(AudioObjectID, SerialQueue&, AudioDeviceIOBlock b, AudioDeviceIOProcID& out) override {
        block = std::move(b);
        return out = 30, kAudioNoError;
    }
    OSStatus start(AudioObjectID, AudioDeviceIOProcID) override { return kAudioNoError; }
    OSStatus stop(AudioObjectID, AudioDeviceIOProcID) override { return kAudioNoError; }
    OSStatus destroyIOProc(AudioObjectID, AudioDeviceIOProcID) override { return kAudioNoError; }
    OSStatus destroyAggregateDevice(AudioObjectID) override { return kAudioNoError; }
    OSStatus destroyProcessTap(AudioObjectID) override { return kAudioNoError; }

    AudioDeviceIOBlock block;
};

struct IOProc {
    AudioDeviceIOBlock block;
};

void routeCycle(benchmark::State& state, ChannelMode mode) {
    BlockKeepingHardware hardware;
    AppTap route(hardware, {7}, OutputDevice{5, "speakers", "Speakers"}, 0.8f, mode);
    IOProc io{hardware.block};
    RealTimeSlot<IOProc> slot;
    slot.set(&io);

    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<std::vector<float>> in(2, std::vector<float>(kQuantum)), out(2, std::vector<float>(kQuantum));
    for (auto& channel : in)
        for (float& s : channel) s = value(rng);
    const float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    const std::uint32_t frames[2] = {kQuantum, kQuantum};
    AudioBufferListStorage inputList(2), outputList(2);

    for (auto _ : state) {
        slot.visit([&](IOProc& p) { runRouteCycle(inputs, frames, inputList, outputs, frames, outputList, p.block); },
                   [] {});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kQuantum * sizeof(float));
    bench::baseline(state, "BM_Memcpy");
}

// Five routes to one stereo device, each with its own input: on one node (`mixed`) or each on its own.
void fiveRoutes(benchmark::State& state, bool mixed, const char* baseline) {
    constexpr std::uint32_t kRoutes = 5;
    BlockKeepingHardware hardware;
    std::vector<std::unique_ptr<AppTap>> routes;
    std::vector<IOProc> io;
    for (std::uint32_t r = 0; r < kRoutes; ++r) {
        routes.push_back(std::make_unique<AppTap>(hardware, std::vector<AudioObjectID>{7 + r},
                                                  OutputDevice{5, "speakers", "Speakers"}, 0.8f, ChannelMode::stereo));
        io.push_back({hardware.block});
    }
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<std::vector<float>> in(2 * kRoutes, std::vector<float>(kQuantum));
    std::vector<std::vector<float>> out(2 * kRoutes, std::vector<float>(kQuantum));  // mixed: only the first two
    std::vector<std::vector<float>> scratch(2, std::vector<float>(kQuantum));
    for (auto& channel : in)
        for (float& s : channel) s = value(rng);
    const std::uint32_t frames[2] = {kQuantum, kQuantum};
    std::uint32_t scratchFrames[2] = {};
    float* scratchPointers[2] = {scratch[0].data(), scratch[1].data()};
    std::vector<AudioBufferListStorage> inputLists, outputLists;
    for (std::uint32_t r = 0; r < kRoutes; ++r) {
        inputLists.emplace_back(2);
        outputLists.emplace_back(2);
    }

    for (auto _ : state) {
        bool played = false;
        for (std::uint32_t r = 0; r < kRoutes; ++r) {
            const float* inputs[2] = {in[2 * r].data(), in[2 * r + 1].data()};
            const std::uint32_t o = mixed ? 0 : 2 * r;
            float* outputs[2] = {out[o].data(), out[o + 1].data()};
            auto render = [&](float* const* target, const std::uint32_t* n) {
                runRouteCycle(inputs, frames, inputLists[r], target, n, outputLists[r], io[r].block);
                return true;
            };
            if (mixed) played = mixRouteCycle(played, 2, outputs, frames, scratchPointers, scratchFrames, kQuantum, render);
            else render(outputs, frames);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRoutes * 2 * kQuantum * sizeof(float));
    bench::baseline(state, baseline);
}

void BM_FiveRoutesEachOnItsOwn(benchmark::State& state) { fiveRoutes(state, false, "BM_Memcpy"); }
void BM_FiveRoutesOnOneNode(benchmark::State& state) { fiveRoutes(state, true, "BM_FiveRoutesEachOnItsOwn"); }

void BM_RouteCycleStereo(benchmark::State& state) { routeCycle(state, ChannelMode::stereo); }
void BM_RouteCycleLeft(benchmark::State& state) { routeCycle(state, ChannelMode::left); }

// Baseline: copying the cycle's output bytes (two channels of 1024 frames) within one allocation.
void BM_Memcpy(benchmark::State& state) {
    const std::size_t bytes = 2 * kQuantum * sizeof(float);
    std::vector<unsigned char> area(2 * bytes + 64, 0x3f);
    for (auto _ : state) {
        std::memcpy(area.data() + bytes + 64, area.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_RouteCycleStereo);
BENCHMARK(BM_RouteCycleLeft);
BENCHMARK(BM_FiveRoutesEachOnItsOwn);
BENCHMARK(BM_FiveRoutesOnOneNode);

int main(int argc, char** argv) { return quavella::bench::runWithRatios(argc, argv); }
