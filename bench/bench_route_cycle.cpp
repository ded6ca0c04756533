// One graph cycle of a route on PipeWire at quantum 1024, as the filter's process callback runs it: the real-time
// slot, the port buffers made into buffer lists, and the route's own IO block (an AppTap's, with its render
// kernel), from the helper sink's two monitor channels to a stereo device's two playback ports. Baseline: a
// memcpy of the same output bytes.

#include "RatioReporter.h"
#include "platform/pipewire/RealTimeSlot.h"
#include "platform/pipewire/RouteCycle.h"
#include "routes/AppTap.h"

#include <benchmark/benchmark.h>

#include <cstring>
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

int main(int argc, char** argv) { return quavella::bench::runWithRatios(argc, argv); }
