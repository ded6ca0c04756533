#include "kernel/BufferSet.h"
#include "kernel/ReferenceRender.h"
#include "routes/RenderKernel.h"
#include "routes/RenderVariants.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace quavella::test {
namespace {

using Renderer = std::function<void(const AudioBufferList&, AudioBufferList&, std::int64_t, float, std::int32_t)>;

struct NamedRenderer {
    const char* name;
    Renderer render;
};

// The kernel's instruction-set variants this processor can run, each on its own: the one renderKernel picks is
// only one of them, and the others run on other machines.
const std::vector<NamedRenderer>& kernelVariants() {
    static const std::vector<NamedRenderer> all = [] {
        std::vector<NamedRenderer> v;
        for (detail::RenderVariant variant :
             {detail::RenderVariant::portable, detail::RenderVariant::sse2, detail::RenderVariant::avx2})
            if (detail::RenderFunction f = detail::renderFunction(variant))
                v.push_back({detail::renderVariantName(variant), f});
        return v;
    }();
    return all;
}

const std::vector<NamedRenderer>& renderers() {
    static const std::vector<NamedRenderer> all = [] {
        std::vector<NamedRenderer> v = {{"reference", referenceRender}, {"production", detail::renderKernel}};
        v.insert(v.end(), kernelVariants().begin(), kernelVariants().end());
        return v;
    }();
    return all;
}

TEST(KernelVariants, ProductionRunsTheBestSupportedVariant) {
    const detail::RenderVariant active = detail::activeRenderVariant();
    EXPECT_NE(detail::renderFunction(active), nullptr);
    EXPECT_NE(detail::renderFunction(detail::RenderVariant::portable), nullptr);
#if defined(__x86_64__)
    EXPECT_NE(detail::renderFunction(detail::RenderVariant::sse2), nullptr);
    __builtin_cpu_init();
    EXPECT_EQ(active, __builtin_cpu_supports("avx2") ? detail::RenderVariant::avx2 : detail::RenderVariant::sse2);
#endif
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What one output buffer must hold afterwards: these whole-frame samples (compared bit for bit, so the sign of 0
// counts; any NaN matches a NaN), then canary bytes up to its byte size. No samples: the buffer is untouched.
struct OutputCase {
    BufferShape shape;
    std::vector<float> expected;
};

struct KernelCase {
    std::string name;
    std::vector<BufferSet::Filled> input;
    std::vector<OutputCase> output;
    std::int64_t skip = 0;
    float gain = 0.5f;
    std::int32_t mode = 0;
};

constexpr std::uint32_t frames(std::uint32_t channels, std::uint32_t count) { return channels * count * 4; }

// Two frames of a stereo application signal: L = {0.5, 0.25}, R = {-0.25, 0.75}. With gain 0.5:
// L*g = {0.25, 0.125}, R*g = {-0.125, 0.375}, (L+R)*0.5*g = {0.0625, 0.25}.
const BufferSet::Filled kStereo{2, {0.5f, -0.25f, 0.25f, 0.75f}};
const BufferSet::Filled kMonoApp{1, {0.5f, -0.75f}};  // times 0.5: {0.25, -0.375}

std::vector<KernelCase> kernelCases() {
    const float z = 0.0f;
    return {
        // The mode table: 1, 2 and 6 output channels in each mode.
        {"mono device, stereo", {kStereo}, {{{1, frames(1, 2)}, {0.0625f, 0.25f}}}, 0, 0.5f, 0},
        {"mono device, left", {kStereo}, {{{1, frames(1, 2)}, {0.0625f, 0.25f}}}, 0, 0.5f, 1},
        {"mono device, right", {kStereo}, {{{1, frames(1, 2)}, {0.0625f, 0.25f}}}, 0, 0.5f, 2},
        {"stereo device, stereo", {kStereo}, {{{2, frames(2, 2)}, {0.25f, -0.125f, 0.125f, 0.375f}}}, 0, 0.5f, 0},
        {"stereo device, left", {kStereo}, {{{2, frames(2, 2)}, {0.0625f, z, 0.25f, z}}}, 0, 0.5f, 1},
        {"stereo device, right", {kStereo}, {{{2, frames(2, 2)}, {z, 0.0625f, z, 0.25f}}}, 0, 0.5f, 2},
        {"six channels, stereo",
         {kStereo},
         {{{6, frames(6, 2)}, {0.25f, -0.125f, z, z, z, z, 0.125f, 0.375f, z, z, z, z}}},
         0, 0.5f, 0},
        {"six channels, left",
         {kStereo},
         {{{6, frames(6, 2)}, {0.0625f, z, z, z, z, z, 0.25f, z, z, z, z, z}}},
         0, 0.5f, 1},
        {"six channels, right",
         {kStereo},
         {{{6, frames(6, 2)}, {z, 0.0625f, z, z, z, z, z, 0.25f, z, z, z, z}}},
         0, 0.5f, 2},

        // Where the application channels come from.
        {"no input channels writes 0 * gain", {}, {{{2, frames(2, 2)}, {z, z, z, z}}}, 0, 0.5f, 0},
        {"no input channels, negative gain gives -0", {}, {{{1, frames(1, 2)}, {-0.0f, -0.0f}}}, 0, -2.0f, 0},
        {"no input channels, infinite gain gives NaN", {}, {{{1, frames(1, 1)}, {kNaN}}}, 0, kInf, 0},
        {"skip 2 of 4 input channels", {{2, {0.9f, 0.9f, 0.9f, 0.9f}}, kStereo},
         {{{2, frames(2, 2)}, {0.25f, -0.125f, 0.125f, 0.375f}}}, 2, 0.5f, 0},
        {"skip 2 of 4 channels in one buffer", {{4, {0.9f, 0.9f, 0.5f, -0.25f, 0.9f, 0.9f, 0.25f, 0.75f}}},
         {{{2, frames(2, 2)}, {0.25f, -0.125f, 0.125f, 0.375f}}}, 2, 0.5f, 0},
        {"skip 2 of only 2 input channels is ignored", {kStereo},
         {{{2, frames(2, 2)}, {0.25f, -0.125f, 0.125f, 0.375f}}}, 2, 0.5f, 0},
        {"skip -1 puts a silent channel first", {kStereo}, {{{2, frames(2, 2)}, {z, 0.25f, z, 0.125f}}}, -1, 0.5f, 0},
        {"skip -1, mono mixes silence with L", {kStereo}, {{{1, frames(1, 2)}, {0.125f, 0.0625f}}}, -1, 0.5f, 0},
        {"application channel in a null input buffer reads 0", {{1, {}, false}, {1, {-0.25f, 0.75f}}},
         {{{2, frames(2, 2)}, {z, -0.125f, z, 0.375f}}}, 0, 0.5f, 0},
        {"input shorter than output yields 0", {{2, {0.5f, -0.25f}}},
         {{{2, frames(2, 3)}, {0.25f, -0.125f, z, z, z, z}}}, 0, 0.5f, 0},
        {"partial input frame reads 0", {{2, {0.5f, -0.25f, 0.75f}}},
         {{{2, frames(2, 2)}, {0.25f, -0.125f, z, z}}}, 0, 0.5f, 0},

        // One-channel application signal: never halved.
        {"one channel to a mono device", {kMonoApp}, {{{1, frames(1, 2)}, {0.25f, -0.375f}}}, 0, 0.5f, 2},
        {"one channel, left", {kMonoApp}, {{{2, frames(2, 2)}, {0.25f, z, -0.375f, z}}}, 0, 0.5f, 1},
        {"one channel, right", {kMonoApp}, {{{2, frames(2, 2)}, {z, 0.25f, z, -0.375f}}}, 0, 0.5f, 2},
        {"one channel, stereo", {kMonoApp}, {{{2, frames(2, 2)}, {0.25f, z, -0.375f, z}}}, 0, 0.5f, 0},

        // Clipping and special values.
        {"clipped to -1...1, NaN kept", {{2, {1.7f, -3.0f, kNaN, 0.5f}}},
         {{{2, frames(2, 2)}, {1.0f, -1.0f, kNaN, 0.5f}}}, 0, 1.0f, 0},
        {"gain 0 keeps NaN and the sign of 0", {{2, {kNaN, -0.5f, 0.5f, kInf}}},
         {{{2, frames(2, 2)}, {kNaN, -0.0f, z, kNaN}}}, 0, 0.0f, 0},
        {"NaN gain makes every sample NaN", {kStereo}, {{{2, frames(2, 1)}, {kNaN, kNaN}}}, 0, kNaN, 0},
        {"mono mix of opposite infinities is NaN", {{2, {kInf, -kInf}}}, {{{1, frames(1, 1)}, {kNaN}}}, 0, 1.0f, 0},

        // Output buffers: what is counted and what is written.
        {"null output buffer still counts its channel", {kStereo},
         {{{1, frames(1, 2), false}, {}}, {{1, frames(1, 2)}, {z, z}}}, 0, 0.5f, 1},
        {"zero-channel output buffer is skipped", {kStereo},
         {{{0, 16}, {}}, {{2, frames(2, 2)}, {0.25f, -0.125f, 0.125f, 0.375f}}}, 0, 0.5f, 0},
        {"less than one frame is not written", {kStereo}, {{{2, 7}, {}}}, 0, 0.5f, 0},
        {"bytes after the last whole frame are not written", {kStereo},
         {{{2, 20}, {0.25f, -0.125f, 0.125f, 0.375f}}}, 0, 0.5f, 0},
        {"two one-channel buffers equal one interleaved buffer", {kStereo},
         {{{1, frames(1, 2)}, {0.25f, 0.125f}}, {{1, frames(1, 2)}, {-0.125f, 0.375f}}}, 0, 0.5f, 0},
        {"left mode across one-channel buffers", {kStereo},
         {{{1, frames(1, 2)}, {0.0625f, 0.25f}}, {{1, frames(1, 2)}, {z, z}}}, 0, 0.5f, 1},

        // Mode codes outside 0...2 follow the same rule: the target is the code minus 1.
        {"mode 3 puts the mix on channel 2", {kStereo},
         {{{4, frames(4, 1)}, {z, z, 0.0625f, z}}}, 0, 0.5f, 3},
        {"mode -1 targets no channel", {kStereo}, {{{2, frames(2, 1)}, {z, z}}}, 0, 0.5f, -1},
        {"mode -1 on a mono device is still the mix", {kStereo}, {{{1, frames(1, 1)}, {0.0625f}}}, 0, 0.5f, -1},

        // Channel counts whose frame size overflows 32 bits: no frame fits, nothing is read or written.
        {"huge channel counts hold no frames", {{0x40000000u, {0.5f, 0.5f, 0.5f, 0.5f}}},
         {{{2, frames(2, 1)}, {z, z}}, {{0x40000000u, 16}, {}}}, 0, 0.5f, 0},
    };
}

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class KernelTable : public testing::TestWithParam<KernelCase> {};

TEST_P(KernelTable, ProducesExpectedOutput) {
    const KernelCase& c = GetParam();
    for (const NamedRenderer& renderer : renderers()) {
        SCOPED_TRACE(renderer.name);
        BufferSet input = BufferSet::filled(c.input);
        std::vector<BufferShape> shapes;
        for (const OutputCase& o : c.output) shapes.push_back(o.shape);
        BufferSet output(shapes);

        renderer.render(input.list(), output.list(), c.skip, c.gain, c.mode);

        for (std::uint32_t i = 0; i < output.size(); ++i) {
            SCOPED_TRACE("output buffer " + std::to_string(i));
            if (output.area(i) == nullptr) continue;
            const std::vector<float>& expected = c.output[i].expected;
            ASSERT_LE(expected.size() * 4, output.bytes(i));
            for (std::size_t s = 0; s < expected.size(); ++s) {
                const float actual = output.samples(i)[s];
                // Any NaN will do here (its payload depends on where it arose); other values must match bit for bit.
                if (std::isnan(expected[s])) {
                    EXPECT_TRUE(std::isnan(actual)) << "sample " << s << ": " << actual << ", expected NaN";
                } else {
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected[s]))
                        << "sample " << s << ": " << actual << ", expected " << expected[s];
                }
            }
            for (std::uint32_t b = static_cast<std::uint32_t>(expected.size() * 4); b < output.bytes(i); ++b)
                EXPECT_EQ(output.area(i)[b], kCanary) << "byte " << b << " was written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelTable, testing::ValuesIn(kernelCases()),
                         [](const testing::TestParamInfo<KernelCase>& info) {
                             std::string name;
                             for (char ch : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
                             return name;
                         });

// Random buffer lists with a fixed seed, rendered by the reference and the kernel into separate copies of the same
// canary-filled areas; the whole areas must be byte-identical.
//
// All NaNs in the data use one bit pattern, the one the processor itself produces for 0 * inf: when two NaNs meet in
// a sum or product, which payload survives depends on operand order, and the compiler may commute those operations.
class RandomLists {
public:
    explicit RandomLists(std::uint32_t seed) : rng_(seed) {}

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return uniform(0, 99) < percent; }

    float sampleValue() {
        static const float specials[] = {kProcessorNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f, -0.0f, 1e-40f, 1.0f, -1.0f};
        if (chance(15)) return specials[uniform(0, 9)];
        return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng_);
    }

    float gainValue() {
        // kOddTiny halves inexactly, so folding the mix's factor 0.5 into the gain would change the result.
        static const float gains[] = {0.0f, -0.0f, 1.0f, 0.5f, 1.5f, -1.0f, kProcessorNaN, kInf, -kInf, kOddTiny, 3e38f};
        if (chance(60)) return gains[uniform(0, 10)];
        return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng_);
    }

    std::vector<BufferShape> shapes(bool input) {
        std::vector<BufferShape> shapes(static_cast<std::size_t>(uniform(0, 4)));
        const int frames = uniform(0, 40);  // a shared frame count, so most buffers line up as on a real device
        for (BufferShape& s : shapes) {
            s.channels = static_cast<std::uint32_t>(uniform(0, 8));
            s.hasData = !chance(10);
            const int f = chance(75) ? frames : uniform(0, 40);
            const std::uint32_t frameBytes = input && s.channels < 2 ? 4u : 4u * s.channels;
            s.bytes = static_cast<std::uint32_t>(f) * frameBytes;
            if (chance(20)) s.bytes += static_cast<std::uint32_t>(uniform(1, 7));
        }
        return shapes;
    }

    void fill(BufferSet& set) {
        for (std::uint32_t i = 0; i < set.size(); ++i) {
            if (set.area(i) == nullptr) continue;
            for (std::uint32_t s = 0; s < set.bytes(i) / 4; ++s) set.samples(i)[s] = sampleValue();
        }
    }

private:
    static inline const float kProcessorNaN = std::bit_cast<float>(0xFFC00000u);
    static inline const float kOddTiny = std::bit_cast<float>(0x00800001u);  // smallest normal float plus one step
    std::mt19937 rng_;
};

TEST(KernelDifferential, MatchesReferenceByteForByte) {
    RandomLists random(20240611);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        BufferSet input(random.shapes(true));
        random.fill(input);
        const std::vector<BufferShape> outputShapes = random.shapes(false);
        BufferSet expected(outputShapes);
        const std::int64_t skip = random.uniform(-1, 10);
        const std::int32_t mode = random.uniform(-1, 3);
        const float gain = random.gainValue();

        referenceRender(input.list(), expected.list(), skip, gain, mode);
        for (const NamedRenderer& variant : kernelVariants()) {
            BufferSet actual(outputShapes);
            variant.render(input.list(), actual.list(), skip, gain, mode);
            for (std::uint32_t i = 0; i < expected.size(); ++i) {
                if (expected.area(i) == nullptr) continue;
                ASSERT_EQ(std::memcmp(expected.area(i), actual.area(i), expected.bytes(i)), 0)
                    << variant.name << ", iteration " << iteration << ", output buffer " << i << " of "
                    << expected.size() << " (channels " << outputShapes[i].channels << ", bytes "
                    << outputShapes[i].bytes << "), " << input.size() << " input buffers, skip " << skip << ", mode "
                    << mode << ", gain " << gain;
            }
        }
    }
}

// The common device layouts at real cycle sizes against the reference, in every variant: frame counts on both
// sides of each block width (4 and 8 frames) so that the vector loops and their remainders run, and inputs that
// end before the output does.
TEST(KernelDifferential, CommonLayoutsAtCycleSize) {
    RandomLists random(7);
    struct Layout {
        std::vector<std::uint32_t> in;
        std::vector<std::uint32_t> out;
        std::int64_t skip;
    };
    const Layout layouts[] = {
        {{2}, {2}, 0},    {{1, 1}, {2}, 0}, {{2}, {1, 1}, 0}, {{2}, {1}, 0},    {{1, 1}, {1}, 0},
        {{2}, {6}, 0},    {{2, 2}, {2}, 2}, {{4}, {2}, 2},    {{1}, {2}, 0},    {{2, 2}, {6}, 2},
        {{2}, {3}, 0},    {{2}, {4}, 0},    {{2}, {5}, 0},    {{2}, {7}, 0},    {{2}, {8}, 0},
        {{2}, {9}, 0},    {{1, 1}, {6}, 0}, {{4}, {6}, 2},    {{6}, {6}, 0},    {{1}, {6}, 0},
        {{3}, {5}, 1},    {{2}, {2, 6}, 0}, {{2}, {4, 4}, 0}, {{8}, {8}, 0},    {{2, 1}, {3}, 0},
    };
    for (const Layout& layout : layouts) {
        for (std::uint32_t frames : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 511u, 512u}) {
            for (std::uint32_t missing : {0u, 5u}) {
                const std::uint32_t inFrames = frames > missing ? frames - missing : 0;
                for (std::int32_t mode = 0; mode < 3; ++mode) {
                    std::vector<BufferShape> inShapes, outShapes;
                    for (std::uint32_t n : layout.in) inShapes.push_back({n, inFrames * 4 * n});
                    for (std::uint32_t n : layout.out) outShapes.push_back({n, frames * 4 * n + 2});
                    BufferSet input(inShapes);
                    random.fill(input);
                    BufferSet expected(outShapes);
                    const float gain = random.gainValue();
                    referenceRender(input.list(), expected.list(), layout.skip, gain, mode);
                    for (const NamedRenderer& variant : kernelVariants()) {
                        BufferSet actual(outShapes);
                        variant.render(input.list(), actual.list(), layout.skip, gain, mode);
                        for (std::uint32_t i = 0; i < expected.size(); ++i)
                            ASSERT_EQ(std::memcmp(expected.area(i), actual.area(i), expected.bytes(i)), 0)
                                << variant.name << ", " << layout.in.size() << " input buffers (first "
                                << layout.in[0] << " channels), frames " << frames << ", input frames " << inFrames
                                << ", mode " << mode << ", gain " << gain << ", output buffer " << i << " ("
                                << layout.out[i] << " channels)";
                    }
                }
            }
        }
    }
}

// An interleaved stereo input split over two one-channel output buffers whose lengths differ from each other and
// from the input's, in every variant: each buffer past the frames all three share, and either one the shorter.
TEST(KernelDifferential, StereoToTwoOneChannelBuffersOfDifferentLengths) {
    RandomLists random(11);
    const std::uint32_t counts[] = {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 511u, 512u};
    for (std::uint32_t inFrames : counts) {
        for (std::uint32_t leftFrames : counts) {
            for (std::uint32_t rightFrames : counts) {
                const std::vector<BufferShape> inShapes = {{2, inFrames * 8}};
                const std::vector<BufferShape> outShapes = {{1, leftFrames * 4 + 2}, {1, rightFrames * 4 + 1}};
                BufferSet input(inShapes);
                random.fill(input);
                BufferSet expected(outShapes);
                const float gain = random.gainValue();
                referenceRender(input.list(), expected.list(), 0, gain, 0);
                for (const NamedRenderer& variant : kernelVariants()) {
                    BufferSet actual(outShapes);
                    variant.render(input.list(), actual.list(), 0, gain, 0);
                    for (std::uint32_t i = 0; i < expected.size(); ++i)
                        ASSERT_EQ(std::memcmp(expected.area(i), actual.area(i), expected.bytes(i)), 0)
                            << variant.name << ", input frames " << inFrames << ", output frames " << leftFrames
                            << " and " << rightFrames << ", gain " << gain << ", output buffer " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quavella::test
