// A route that goes plays on, until its streams are heard elsewhere, with the mix its IO proc last played:
// measured off the block, it gives what the block gives, for every gain and channel mode, on any device.

#include "platform/pipewire/RetiringMix.h"
#include "platform/pipewire/RouteCycle.h"

#include "routes/RenderKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quavella {
namespace {

TEST(RetiringMix, PlaysWhatTheRoutesIOBlockPlayed) {
    struct Case {
        float gain;
        std::int32_t mode;
        std::uint32_t channels;
    };
    const Case cases[] = {{1.0f, 0, 2}, {0.5f, 0, 2}, {1.5f, 0, 2}, {0.0f, 0, 2}, {1.0f, 1, 2},
                          {0.7f, 2, 2}, {1.2f, 1, 1}, {0.5f, 0, 6}, {1.0f, 2, 6}};
    constexpr std::uint32_t kFrames = 64;
    std::vector<float> left(kFrames), right(kFrames);
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        left[f] = 0.9f * std::sin(0.3f * float(f));  // loud enough for 150 % to clip
        right[f] = -0.6f * std::cos(0.17f * float(f));
    }
    const float* inputs[2] = {left.data(), right.data()};
    const std::uint32_t inputFrames[2] = {kFrames, kFrames};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gain " << c.gain << ", mode " << c.mode << ", " << c.channels << " channels");
        const AudioDeviceIOBlock block = [c](const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                                             AudioBufferList* out, const AudioTimeStamp*) {
            detail::renderKernel(*in, *out, 0, c.gain, c.mode);
        };
        std::vector<std::vector<float>> byBlock(c.channels, std::vector<float>(kFrames)), byMix = byBlock;
        std::vector<float*> blockOut, mixOut;
        for (auto& b : byBlock) blockOut.push_back(b.data());
        for (auto& b : byMix) mixOut.push_back(b.data());
        std::vector<std::uint32_t> outputFrames(c.channels, kFrames);
        AudioBufferListStorage inputList(2), outputList(c.channels);
        runRouteCycle(inputs, inputFrames, inputList, blockOut.data(), outputFrames.data(), outputList, block);

        const std::vector<ChannelWeights> weights = measureMix(block, c.channels);
        playMix(inputs, inputFrames, weights.data(), c.channels, mixOut.data(), outputFrames.data());
        for (std::uint32_t ch = 0; ch < c.channels; ++ch)
            for (std::uint32_t f = 0; f < kFrames; ++f)
                ASSERT_NEAR(byMix[ch][f], byBlock[ch][f], 1e-6f) << "channel " << ch << ", frame " << f;
    }
}

// A channel that delivered fewer frames than the cycle reads as silence after its last one.
TEST(RetiringMix, AShortInputIsSilenceAfterItsEnd) {
    const ChannelWeights weights[1] = {{0.5f, 0.5f}};
    const float left[4] = {0.4f, 0.4f, 0.4f, 0.4f};
    const float right[1] = {0.2f};
    const float* inputs[2] = {left, right};
    const std::uint32_t inputFrames[2] = {4, 1};
    float out[4] = {9, 9, 9, 9};
    float* outputs[1] = {out};
    const std::uint32_t outputFrames[1] = {3};
    playMix(inputs, inputFrames, weights, 1, outputs, outputFrames);
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_FLOAT_EQ(out[1], 0.2f);
    EXPECT_FLOAT_EQ(out[2], 0.2f);
    EXPECT_FLOAT_EQ(out[3], 9.0f) << "past the cycle's frames";
}

}  // namespace
}  // namespace quavella
