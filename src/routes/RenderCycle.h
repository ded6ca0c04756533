#pragma once
// What the render kernel resolves once per cycle, shared by all its instruction-set variants: where each
// application channel it needs lives (pointer, stride, frame count) and what every output channel carries (a
// constant, one application channel, or the mono mix). Scalar code only; the per-layout loops live in
// RenderLoops.h.
//
// Everything here has internal linkage: each variant's file, built with its own instruction set, keeps its own
// copy, and the linker can never hand one file's AVX2 code to another's caller.

#include "audio/AudioBufferList.h"

#include <cstddef>
#include <cstdint>

namespace quavella::detail::render {
namespace {

inline constexpr float kZero = 0.0f;
inline constexpr std::size_t kEveryFrame = SIZE_MAX;

// One application channel for this cycle. A channel that is not there (before the first input channel, past the
// last, or in a buffer without data) reads kZero with stride 0 for every frame.
struct Source {
    const float* data = &kZero;
    std::size_t stride = 0;
    std::size_t frames = kEveryFrame;
    std::size_t lane = 0;  // channel within its buffer, so data - lane is the start of frame 0

    bool silent() const { return data == &kZero; }
    // Frames past the buffer's own frame count read as 0.
    float at(std::size_t f) const { return f < frames ? data[f * stride] : 0.0f; }
    // The same channel from frame f on (f <= frames).
    Source from(std::size_t f) const {
        if (silent()) return *this;
        Source s = *this;
        s.data += f * stride;
        if (frames != kEveryFrame) s.frames -= f;
        return s;
    }
};

enum class Kind : std::uint8_t { constant, channel, mono };

// What one output channel carries for the whole cycle.
struct Column {
    Kind kind = Kind::constant;
    Source a;
    Source b;

    bool constant() const { return kind == Kind::constant; }
    std::size_t validFrames(std::size_t frames) const {
        if (kind == Kind::constant) return frames;
        std::size_t v = a.frames < frames ? a.frames : frames;
        if (kind == Kind::mono && b.frames < v) v = b.frames;
        return v;
    }
    // The same column from frame f on, for f up to validFrames().
    Column from(std::size_t f) const { return Column{kind, a.from(f), b.from(f)}; }
    // Both channels of one interleaved stereo buffer, this column lane 0 and `right` lane 1.
    bool leftOfPairWith(const Column& right) const {
        return kind == Kind::channel && right.kind == Kind::channel && a.stride == 2 && right.a.stride == 2 &&
               right.a.data == a.data + 1;
    }
};

inline float clip(float p) {
    if (p < -1.0f) p = -1.0f;
    if (p > 1.0f) p = 1.0f;
    return p;  // NaN fails both comparisons and is kept
}

// Value of a column in frame f, with bounds checks; used for the frames past the shortest input.
inline float checkedValue(const Column& column, std::size_t f, float gain, float zero) {
    switch (column.kind) {
    case Kind::constant:
        return zero;
    case Kind::channel:
        return clip(column.a.at(f) * gain);
    case Kind::mono:
        return clip((column.a.at(f) + column.b.at(f)) * 0.5f * gain);
    }
    return zero;
}

// Everything that is fixed for one cycle.
struct Cycle {
    const AudioBufferList* input;
    std::int64_t skip;    // effective skip S
    std::int64_t app;     // application channels A
    std::int64_t out;     // output channels TO
    std::int64_t target;  // output channel of the mono mix in the left and right modes
    bool full;
    float gain;
    float zero;  // what a channel without signal stores: the clipped product 0 * gain
    Column mono;
};

// The list's buffer records. The kernel's own copy of buffersOf(), so that no function with external linkage is
// built into a variant's file.
inline const AudioBuffer* recordsOf(const AudioBufferList& list) { return list.mBuffers; }

inline std::int64_t channelCount(const AudioBufferList& list) {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < list.mNumberBuffers; ++i) total += recordsOf(list)[i].mNumberChannels;
    constexpr auto maxSigned = static_cast<std::uint64_t>(INT64_MAX);
    return static_cast<std::int64_t>(total > maxSigned ? maxSigned : total);
}

// Where global input channel k lives.
inline Source resolve(const AudioBufferList& input, std::int64_t k) {
    if (k < 0) return {};
    for (std::uint32_t i = 0; i < input.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = recordsOf(input)[i];
        const std::int64_t n = buffer.mNumberChannels;
        if (k >= n) {
            k -= n;
            continue;
        }
        if (buffer.mData == nullptr) return {};
        const std::uint64_t bytesPerFrame = n < 2 ? 4u : 4u * static_cast<std::uint64_t>(n);
        return Source{static_cast<const float*>(buffer.mData) + k, static_cast<std::size_t>(n),
                      static_cast<std::size_t>(buffer.mDataByteSize / bytesPerFrame), static_cast<std::size_t>(k)};
    }
    return {};
}

// A silent source stores clip(0 * gain), which is exactly what a constant column stores.
inline Column channelColumn(const Source& source) {
    if (source.silent()) return {};
    return Column{Kind::channel, source, {}};
}

inline Column monoColumn(const AudioBufferList& input, std::int64_t skip, std::int64_t app) {
    if (app <= 0) return {};
    if (app == 1) return channelColumn(resolve(input, skip));
    const Source a = resolve(input, skip);
    const Source b = resolve(input, skip + 1);
    if (a.silent() && b.silent()) return {};  // (0 + 0) * 0.5 is +0, the same as a constant column
    return Column{Kind::mono, a, b};
}

inline Cycle makeCycle(const AudioBufferList& input, const AudioBufferList& output, std::int64_t skipChannels,
                       float gain, std::int32_t mode) {
    Cycle cycle{};
    cycle.input = &input;
    const std::int64_t ti = channelCount(input);
    cycle.skip = ti > skipChannels ? skipChannels : 0;
    if (__builtin_sub_overflow(ti, cycle.skip, &cycle.app)) cycle.app = INT64_MAX;
    cycle.out = channelCount(output);
    cycle.full = mode == 0 || cycle.out < 2;
    cycle.target = static_cast<std::int64_t>(mode) - 1;
    cycle.gain = gain;
    cycle.zero = clip(0.0f * gain);
    cycle.mono = monoColumn(input, cycle.skip, cycle.app);
    return cycle;
}

inline Column columnFor(const Cycle& cycle, std::int64_t ch) {
    if (cycle.app <= 0) return {};
    if (cycle.full) {
        if (cycle.out == 1) return cycle.mono;
        if (ch < cycle.app) return channelColumn(resolve(*cycle.input, cycle.skip + ch));
        return {};
    }
    return ch == cycle.target ? cycle.mono : Column{};
}

// Channels [begin, end) of a buffer of `width` channels starting at global channel `first` are the only ones
// that can carry signal; every other channel stores the constant.
struct SignalRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

inline SignalRange signalRange(const Cycle& cycle, std::int64_t first, std::size_t width) {
    SignalRange r;
    if (cycle.app <= 0) return r;
    if (!cycle.full) {
        r.begin = cycle.target - first;
        r.end = r.begin + 1;
    } else if (cycle.out != 1) {  // a wide buffer means at least two output channels, so this always holds
        r.end = cycle.app - first;
    }
    if (r.begin < 0) r.begin = 0;
    if (r.end > static_cast<std::int64_t>(width)) r.end = static_cast<std::int64_t>(width);
    return r;
}

}  // namespace
}  // namespace quavella::detail::render
