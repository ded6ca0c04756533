#pragma once
// What a route played when its IO proc stopped, kept to play on until the route's streams are heard on their
// own output again: every output channel as a weighted sum of the two captured channels, clipped as the render
// kernel clips. The kernel is linear below the clip, so two probes of its IO block (one channel at a time, at
// half level, which no gain of 150 % clips) give the weights exactly.
//
// playMix runs on the real-time path: plain buffers, no allocation, no lock.

#include "audio/AudioBufferList.h"
#include "audio/AudioHardware.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quavella {

using ChannelWeights = std::array<float, 2>;  // of the left and the right captured channel

// Probes the block (any thread: it is a pure function of its buffers and the route's cells) for the weights of
// each of `channels` output channels.
inline std::vector<ChannelWeights> measureMix(const AudioDeviceIOBlock& block, std::uint32_t channels) {
    constexpr float kProbe = 0.5f;
    constexpr std::uint32_t kFrames = 4;
    std::vector<ChannelWeights> weights(channels, ChannelWeights{0, 0});
    for (std::size_t side = 0; side < 2; ++side) {
        std::array<std::array<float, kFrames>, 2> in{};
        in[side].fill(kProbe);
        std::vector<std::array<float, kFrames>> out(channels);
        AudioBufferListStorage input(2), output(channels);
        for (std::uint32_t i = 0; i < 2; ++i) input[i] = AudioBuffer{1, sizeof(in[i]), in[i].data()};
        for (std::uint32_t c = 0; c < channels; ++c) output[c] = AudioBuffer{1, sizeof(out[c]), out[c].data()};
        static constexpr AudioTimeStamp kNoTime{};
        block(&kNoTime, input.list(), &kNoTime, output.list(), &kNoTime);
        for (std::uint32_t c = 0; c < channels; ++c) weights[c][side] = out[c][0] / kProbe;
    }
    return weights;
}

// outputs[c] gets weights[c] applied to the captured channels; a channel's missing frames count as silence.
inline void playMix(const float* const* inputs, const std::uint32_t* inputFrames, const ChannelWeights* weights,
                    std::uint32_t channels, float* const* outputs, const std::uint32_t* outputFrames) noexcept {
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* out = outputs[c];
        if (!out) continue;
        const float wl = weights[c][0], wr = weights[c][1];
        for (std::uint32_t f = 0; f < outputFrames[c]; ++f) {
            const float l = inputs[0] && f < inputFrames[0] ? inputs[0][f] : 0.0f;
            const float r = inputs[1] && f < inputFrames[1] ? inputs[1][f] : 0.0f;
            const float v = wl * l + wr * r;
            out[f] = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
        }
    }
}

}  // namespace quavella
