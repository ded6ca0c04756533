#pragma once
// One graph cycle of a route on PipeWire: the filter's port buffers become the audio interface's buffer
// lists (one one-channel buffer per port), which the route's IO block renders; and the sum of the routes
// that share a device's node. Real-time path: no allocation, lock or system call; the lists' records and
// the scratch buffers are sized once, when the route or node is built.

#include "audio/AudioBufferList.h"
#include "audio/AudioHardware.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// out[i] += in[i], eight frames at a time where it can (the compiler does not vectorise a loop over buffers
// that may overlap at -O2).
inline void addInto(float* out, const float* in, std::uint32_t frames) noexcept {
    using Block = float __attribute__((vector_size(32)));
    std::uint32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        Block sum, more;
        std::memcpy(&sum, out + i, sizeof sum);
        std::memcpy(&more, in + i, sizeof more);
        sum += more;
        std::memcpy(out + i, &sum, sizeof sum);
    }
    for (; i < frames; ++i) out[i] += in[i];
}

// One route's turn in its device node's cycle. render(outputs, frames) writes the route's audio for the
// node's channels and tells whether it had any. The first route that plays renders straight into the node's
// outputs; each later one renders into the scratch buffers (room for scratchFrames each), which are then
// added in. Returns whether the outputs hold audio now (`mixed` is what the earlier routes returned).
template <class Render>
bool mixRouteCycle(bool mixed, std::uint32_t channels, float* const* outputs, const std::uint32_t* outputFrames,
                   float* const* scratch, std::uint32_t* scratchFrames, std::uint32_t scratchCapacity,
                   Render&& render) noexcept {
    if (!mixed) return render(outputs, outputFrames);
    for (std::uint32_t c = 0; c < channels; ++c)
        scratchFrames[c] = outputs[c] ? std::min(outputFrames[c], scratchCapacity) : 0;
    if (!render(scratch, static_cast<const std::uint32_t*>(scratchFrames))) return true;
    for (std::uint32_t c = 0; c < channels; ++c) addInto(outputs[c], scratch[c], scratchFrames[c]);
    return true;
}

}  // namespace quavella
