#pragma once
// One graph cycle of a route on PipeWire: the filter's port buffers become the audio interface's buffer
// lists (one one-channel buffer per port), which the route's IO block renders. Real-time path: no allocation,
// lock or system call; the lists' records are sized once, when the route is built.

#include "audio/AudioBufferList.h"
#include "audio/AudioHardware.h"

#include <cstdint>

namespace quavella {

// Each port's buffer holds frames[i] samples; the lists are as many records long as the route has ports.
inline void runRouteCycle(const float* const* inputs, const std::uint32_t* inputFrames, AudioBufferListStorage& inputList,
                          float* const* outputs, const std::uint32_t* outputFrames, AudioBufferListStorage& outputList,
                          const AudioDeviceIOBlock& block) noexcept {
    static constexpr AudioTimeStamp kNoTime{};
    constexpr std::uint32_t kSample = sizeof(float);
    for (std::uint32_t i = 0; i < inputList.list()->mNumberBuffers; ++i)
        inputList[i] = AudioBuffer{1, inputs[i] ? inputFrames[i] * kSample : 0, const_cast<float*>(inputs[i])};
    for (std::uint32_t i = 0; i < outputList.list()->mNumberBuffers; ++i)
        outputList[i] = AudioBuffer{1, outputs[i] ? outputFrames[i] * kSample : 0, outputs[i]};
    block(&kNoTime, inputList.list(), &kNoTime, outputList.list(), &kNoTime);
}

}  // namespace quavella
