#pragma once
// The render rules written out step by step, with no attempt at speed: `sample`
// walks the input list from its first buffer for every sample it reads. The
// production kernel must match this byte for byte.

#include "audio/AudioBufferList.h"

#include <cstdint>
#include <limits>

namespace quavella::test {

// Sum of the channel counts of all buffers, in 64 bits so no count can overflow it.
inline std::int64_t referenceChannelCount(const AudioBufferList& list) {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < list.mNumberBuffers; ++i) total += buffersOf(list)[i].mNumberChannels;
    constexpr auto maxSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(total > maxSigned ? maxSigned : total);
}

// Application channel `channel` (counted after the effective skip s) in frame `frame`; 0 where nothing is there.
inline float referenceSample(const AudioBufferList& input, std::int64_t s, std::int64_t channel, std::int64_t frame) {
    std::int64_t k = s + channel;
    if (k < 0) return 0.0f;  // a negative skip puts the first application channels before the first input channel
    for (std::uint32_t i = 0; i < input.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = buffersOf(input)[i];
        const std::int64_t n = buffer.mNumberChannels;
        if (k >= n) {
            k -= n;
            continue;
        }
        if (buffer.mData == nullptr) return 0.0f;
        const std::uint64_t bytesPerFrame = n < 2 ? 4u : 4u * static_cast<std::uint64_t>(n);
        const std::uint64_t frames = buffer.mDataByteSize / bytesPerFrame;
        if (static_cast<std::uint64_t>(frame) >= frames) return 0.0f;
        return static_cast<const float*>(buffer.mData)[frame * n + k];
    }
    return 0.0f;
}

inline void referenceRender(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels,
                            float gain, std::int32_t mode) {
    const std::int64_t ti = referenceChannelCount(input);
    // TI - skip > 0, written as a comparison so that no skip value can overflow it.
    const std::int64_t s = ti > skipChannels ? skipChannels : 0;
    std::int64_t a = 0;
    if (__builtin_sub_overflow(ti, s, &a)) a = std::numeric_limits<std::int64_t>::max();
    const std::int64_t to = referenceChannelCount(output);
    const bool full = mode == 0 || to < 2;
    const std::int64_t target = static_cast<std::int64_t>(mode) - 1;

    auto sample = [&](std::int64_t channel, std::int64_t frame) { return referenceSample(input, s, channel, frame); };
    auto mono = [&](std::int64_t frame) {
        if (a == 1) return sample(0, frame);
        return (sample(0, frame) + sample(1, frame)) * 0.5f;
    };

    std::int64_t first = 0;
    for (std::uint32_t i = 0; i < output.mNumberBuffers; ++i) {
        AudioBuffer& buffer = buffersOf(output)[i];
        const std::int64_t n = buffer.mNumberChannels;
        const std::int64_t bufferFirst = first;
        first += n;
        if (n == 0 || buffer.mData == nullptr) continue;
        const std::int64_t frames = buffer.mDataByteSize / (4u * static_cast<std::uint64_t>(n));
        float* data = static_cast<float*>(buffer.mData);
        for (std::int64_t f = 0; f < frames; ++f) {
            for (std::int64_t c = 0; c < n; ++c) {
                const std::int64_t ch = bufferFirst + c;
                float v = 0.0f;
                if (a > 0) {
                    if (full) {
                        if (to == 1) {
                            v = mono(f);
                        } else if (ch < a) {
                            v = sample(ch, f);
                        }
                    } else if (ch == target) {
                        v = mono(f);
                    }
                }
                float p = v * gain;
                if (p < -1.0f) p = -1.0f;
                if (p > 1.0f) p = 1.0f;
                data[f * n + c] = p;
            }
        }
    }
}

}  // namespace quavella::test
