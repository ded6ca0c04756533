// Render kernel throughput at 512 frames per cycle, in output bytes per second, next to a plain memcpy of the same
// number of output bytes as the baseline.

#include "RatioReporter.h"
#include "audio/AudioBufferList.h"
#include "routes/RenderKernel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using quavella::AudioBufferList;
using quavella::AudioBufferListStorage;

constexpr std::uint32_t kFrames = 512;

// A buffer list whose buffers have the given channel counts and kFrames frames each.
class Buffers {
public:
    explicit Buffers(const std::vector<std::uint32_t>& channels) : storage_(static_cast<std::uint32_t>(channels.size())) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> value(-1.5f, 1.5f);  // some samples clip at gain 0.8
        for (std::size_t i = 0; i < channels.size(); ++i) {
            samples_.emplace_back(static_cast<std::size_t>(channels[i]) * kFrames);
            for (float& s : samples_.back()) s = value(rng);
            storage_[static_cast<std::uint32_t>(i)] = quavella::AudioBuffer{
                channels[i], static_cast<std::uint32_t>(samples_.back().size() * sizeof(float)), samples_.back().data()};
        }
    }
    AudioBufferList& list() { return *storage_.list(); }
    std::size_t bytes() const {
        std::size_t total = 0;
        for (const auto& s : samples_) total += s.size() * sizeof(float);
        return total;
    }

private:
    AudioBufferListStorage storage_;
    std::vector<std::vector<float>> samples_;
};

void renderCase(benchmark::State& state, const std::vector<std::uint32_t>& in, const std::vector<std::uint32_t>& out,
                std::int64_t skip, std::int32_t mode) {
    Buffers input(in);
    Buffers output(out);
    const float gain = 0.8f;
    for (auto _ : state) {
        quavella::detail::renderKernel(input.list(), output.list(), skip, gain, mode);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(output.bytes()));
    std::uint32_t channels = 0;
    for (auto c : out) channels += c;
    quavella::bench::baseline(state, "BM_Memcpy/" + std::to_string(channels));
}

void BM_StereoToStereo(benchmark::State& state) { renderCase(state, {2}, {2}, 0, 0); }
void BM_SplitStereoToStereo(benchmark::State& state) { renderCase(state, {1, 1}, {2}, 0, 0); }
void BM_StereoToSplitStereo(benchmark::State& state) { renderCase(state, {2}, {1, 1}, 0, 0); }
void BM_StereoToMono(benchmark::State& state) { renderCase(state, {2}, {1}, 0, 0); }
void BM_StereoToSixChannels(benchmark::State& state) { renderCase(state, {2}, {6}, 0, 0); }
void BM_LeftOnStereo(benchmark::State& state) { renderCase(state, {2}, {2}, 0, 1); }
void BM_RightOnStereo(benchmark::State& state) { renderCase(state, {2}, {2}, 0, 2); }
void BM_DeviceInputsSkip2(benchmark::State& state) { renderCase(state, {2, 2}, {2}, 2, 0); }

// Baseline: copying the same number of output bytes, argument in channels of 512 frames. Source and destination
// share one allocation 64 bytes apart beyond the copy, because separate allocations can land a multiple of 4 KiB
// apart, where the library's copy of 12 KiB ran twenty times slower here; the baseline should be the fast copy.
void BM_Memcpy(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * kFrames * sizeof(float);
    std::vector<unsigned char> area(2 * bytes + 64, 0x3f);
    unsigned char* from = area.data();
    unsigned char* to = area.data() + bytes + 64;
    for (auto _ : state) {
        std::memcpy(to, from, bytes);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1)->Arg(2)->Arg(6);
BENCHMARK(BM_StereoToStereo);
BENCHMARK(BM_SplitStereoToStereo);
BENCHMARK(BM_StereoToSplitStereo);
BENCHMARK(BM_StereoToMono);
BENCHMARK(BM_StereoToSixChannels);
BENCHMARK(BM_LeftOnStereo);
BENCHMARK(BM_RightOnStereo);
BENCHMARK(BM_DeviceInputsSkip2);

int main(int argc, char** argv) { return quavella::bench::runWithRatios(argc, argv); }
