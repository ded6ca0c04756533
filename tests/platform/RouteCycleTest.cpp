// A route's cycle on PipeWire hands the IO block one one-channel buffer per port, each as long as what that
// port holds this cycle: an output buffer smaller than the cycle is never written past its end, and a short
// input reads as silence after its last frame. Routes that share a device's node add up: the first one that
// plays writes the node's outputs, the others are summed in, and a silent one changes nothing.

#include "platform/pipewire/RouteCycle.h"

#include "routes/RenderKernel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace quavella {
namespace {

using testing::ElementsAre;

TEST(RouteCycle, EachPortsBufferIsAsLongAsWhatItHolds) {
    const AudioDeviceIOBlock block = [](const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                                        AudioBufferList* out, const AudioTimeStamp*) {
        detail::renderKernel(*in, *out, 0, 1.0f, 0);
    };
    std::vector<float> left = {0.1f, 0.2f, 0.3f, 0.4f};
    std::vector<float> right = {0.5f};  // delivered one frame only
    const float* inputs[2] = {left.data(), right.data()};
    const std::uint32_t inputFrames[2] = {4, 1};
    std::vector<float> outLeft(6, 9.0f), outRight(6, 9.0f);  // room for 6; the cycle offers 4 and 2
    float* outputs[2] = {outLeft.data(), outRight.data()};
    const std::uint32_t outputFrames[2] = {4, 2};
    AudioBufferListStorage inputList(2), outputList(2);

    runRouteCycle(inputs, inputFrames, inputList, outputs, outputFrames, outputList, block);

    EXPECT_THAT(outLeft, ElementsAre(0.1f, 0.2f, 0.3f, 0.4f, 9.0f, 9.0f));
    EXPECT_THAT(outRight, ElementsAre(0.5f, 0.0f, 9.0f, 9.0f, 9.0f, 9.0f));

    // A port without a buffer this cycle is a record without data: nothing read, nothing written.
    inputs[1] = nullptr;
    outputs[1] = nullptr;
    runRouteCycle(inputs, inputFrames, inputList, outputs, outputFrames, outputList, block);
    EXPECT_EQ(outputList[1].mData, nullptr);
    EXPECT_EQ(inputList[1].mDataByteSize, 0u);
}

TEST(RouteCycle, RoutesSharingANodeAddUp) {
    std::vector<float> left(4, 9.0f), right(4, 9.0f);
    float* outputs[2] = {left.data(), right.data()};
    const std::uint32_t frames[2] = {4, 4};
    std::vector<float> scratchLeft(3, 7.0f), scratchRight(3, 7.0f);  // room for 3 frames only
    float* scratch[2] = {scratchLeft.data(), scratchRight.data()};
    std::uint32_t scratchFrames[2] = {};
    // A route that plays `value` on every frame it is offered, or nothing.
    auto route = [](std::optional<float> value) {
        return [value](float* const* out, const std::uint32_t* n) {
            if (!value) return false;
            for (std::uint32_t c = 0; c < 2; ++c)
                if (out[c]) std::fill(out[c], out[c] + n[c], *value);
            return true;
        };
    };
    auto turn = [&](bool mixed, std::optional<float> value) {
        return mixRouteCycle(mixed, 2, outputs, frames, scratch, scratchFrames, 3, route(value));
    };

    EXPECT_FALSE(turn(false, std::nullopt)) << "nothing played yet";
    EXPECT_THAT(left, ElementsAre(9.0f, 9.0f, 9.0f, 9.0f)) << "a silent route writes nothing";
    EXPECT_TRUE(turn(false, 0.25f));
    EXPECT_THAT(left, ElementsAre(0.25f, 0.25f, 0.25f, 0.25f)) << "the first one writes the outputs";
    EXPECT_THAT(scratchLeft, ElementsAre(7.0f, 7.0f, 7.0f));
    EXPECT_TRUE(turn(true, std::nullopt));
    EXPECT_THAT(left, ElementsAre(0.25f, 0.25f, 0.25f, 0.25f)) << "a silent one after it changes nothing";
    EXPECT_TRUE(turn(true, 0.5f));
    EXPECT_THAT(right, ElementsAre(0.75f, 0.75f, 0.75f, 0.25f)) << "summed, never past the scratch's room";

    // An output without a buffer this cycle: nothing rendered or summed there.
    outputs[1] = nullptr;
    EXPECT_TRUE(turn(true, 0.5f));
    EXPECT_EQ(scratchFrames[1], 0u);
    EXPECT_THAT(left, ElementsAre(1.25f, 1.25f, 1.25f, 0.25f));
}

}  // namespace
}  // namespace quavella
