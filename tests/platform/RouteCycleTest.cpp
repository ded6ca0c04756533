// A route's cycle on PipeWire hands the IO block one one-channel buffer per port, each as long as what that
// port holds this cycle: an output buffer smaller than the cycle is never written past its end, and a short
// input reads as silence after its last frame.

#include "platform/pipewire/RouteCycle.h"

#include "routes/RenderKernel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quavella
