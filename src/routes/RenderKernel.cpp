#include "routes/RenderKernel.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The kernel resolves once per cycle where each application channel it needs lives (pointer, stride, frame count)
// and what every output channel carries (a constant, one application channel, or the mono mix), then runs small
// per-layout loops over plain buffers. Every value is computed exactly as the step-by-step rules say: the product
// with the gain, then the lower bound, then the upper bound, the mix as (a + b) * 0.5 in single precision.

namespace quavella::detail {
namespace {

constexpr float kZero = 0.0f;
constexpr std::size_t kEveryFrame = std::numeric_limits<std::size_t>::max();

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

// Unchecked values for the frames every source holds: `operator()` gives one frame, `block` four consecutive
// frames. A stride template argument of 0 means "the runtime stride"; 1 and 2 are spelled out for the common
// layouts (separate mono buffers, interleaved stereo).
//
// The vector forms compute exactly what the scalar ones do: the same single-precision operations in the same
// order. max(-1, p) and then min(1, p) on SSE return their second operand when it is NaN and compare as
// "-1 > p" and "1 < p", which is the same as the two explicit bounds in clip().
#if defined(__SSE2__)
using Block = __m128;

inline Block clipBlock(Block p) { return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), p)); }

// Frames f..f+3 of channel Lane of a two-channel interleaved buffer; the loads stay within those frames.
template <std::size_t Lane>
inline Block lanesOfPair(const float* frameStart, std::size_t f) {
    const Block lo = _mm_loadu_ps(frameStart + 2 * f);
    const Block hi = _mm_loadu_ps(frameStart + 2 * f + 4);
    if constexpr (Lane == 0) {
        return _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    } else {
        return _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
}

inline Block gatherBlock(const float* data, std::size_t stride, std::size_t f) {
    return _mm_setr_ps(data[f * stride], data[(f + 1) * stride], data[(f + 2) * stride], data[(f + 3) * stride]);
}
#endif

struct ConstantValue {
    float zero;
    float operator()(std::size_t) const { return zero; }
#if defined(__SSE2__)
    Block block(std::size_t) const { return _mm_set1_ps(zero); }
#endif
};

// One application channel times the gain. Stride 1: a mono buffer; stride 2: channel Lane of a stereo buffer;
// stride 0: any other layout, at the runtime stride.
template <std::size_t Stride, std::size_t Lane = 0>
struct ChannelValue {
    const float* data;
    std::size_t stride;
    float gain;
    float operator()(std::size_t f) const { return clip(data[f * (Stride != 0 ? Stride : stride)] * gain); }
#if defined(__SSE2__)
    Block block(std::size_t f) const {
        Block v;
        if constexpr (Stride == 1) {
            v = _mm_loadu_ps(data + f);
        } else if constexpr (Stride == 2) {
            v = lanesOfPair<Lane>(data - Lane, f);
        } else {
            v = gatherBlock(data, stride, f);
        }
        return clipBlock(_mm_mul_ps(v, _mm_set1_ps(gain)));
    }
#endif
};

// Where the two channels of a mono mix are read.
enum class Pair : std::uint8_t {
    interleaved,  // the two channels of one stereo buffer, a at data
    separate,     // two mono buffers
    any,          // each at its own runtime stride
};

// The mix of two application channels, (a + b) * 0.5, times the gain.
template <Pair Layout>
struct MonoValue {
    const float* a;
    const float* b;
    std::size_t strideA;
    std::size_t strideB;
    float gain;
    float operator()(std::size_t f) const {
        const std::size_t ia = f * (Layout == Pair::interleaved ? 2 : Layout == Pair::separate ? 1 : strideA);
        const std::size_t ib = f * (Layout == Pair::interleaved ? 2 : Layout == Pair::separate ? 1 : strideB);
        return clip((a[ia] + b[ib]) * 0.5f * gain);
    }
#if defined(__SSE2__)
    Block block(std::size_t f) const {
        Block sum;
        if constexpr (Layout == Pair::interleaved) {
            sum = _mm_add_ps(lanesOfPair<0>(a, f), lanesOfPair<1>(a, f));
        } else if constexpr (Layout == Pair::separate) {
            sum = _mm_add_ps(_mm_loadu_ps(a + f), _mm_loadu_ps(b + f));
        } else {
            sum = _mm_add_ps(gatherBlock(a, strideA, f), gatherBlock(b, strideB, f));
        }
        return clipBlock(_mm_mul_ps(_mm_mul_ps(sum, _mm_set1_ps(0.5f)), _mm_set1_ps(gain)));
    }
#endif
};

template <class Body>
inline void withValue(const Column& column, float gain, float zero, Body&& body) {
    const Source& a = column.a;
    const Source& b = column.b;
    switch (column.kind) {
    case Kind::constant:
        body(ConstantValue{zero});
        return;
    case Kind::channel:
        if (a.stride == 1) {
            body(ChannelValue<1>{a.data, 1, gain});
        } else if (a.stride == 2 && a.lane == 0) {
            body(ChannelValue<2, 0>{a.data, 2, gain});
        } else if (a.stride == 2 && a.lane == 1) {
            body(ChannelValue<2, 1>{a.data, 2, gain});
        } else {
            body(ChannelValue<0>{a.data, a.stride, gain});
        }
        return;
    case Kind::mono:
        if (a.stride == 2 && a.lane == 0 && b.data == a.data + 1) {
            body(MonoValue<Pair::interleaved>{a.data, b.data, 2, 2, gain});
        } else if (a.stride == 1 && b.stride == 1) {
            body(MonoValue<Pair::separate>{a.data, b.data, 1, 1, gain});
        } else {
            body(MonoValue<Pair::any>{a.data, b.data, a.stride, b.stride, gain});
        }
        return;
    }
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

std::int64_t channelCount(const AudioBufferList& list) {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < list.mNumberBuffers; ++i) total += buffersOf(list)[i].mNumberChannels;
    constexpr auto maxSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(total > maxSigned ? maxSigned : total);
}

// Where global input channel k lives.
Source resolve(const AudioBufferList& input, std::int64_t k) {
    if (k < 0) return {};
    for (std::uint32_t i = 0; i < input.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = buffersOf(input)[i];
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
Column channelColumn(const Source& source) {
    if (source.silent()) return {};
    return Column{Kind::channel, source, {}};
}

Column monoColumn(const AudioBufferList& input, std::int64_t skip, std::int64_t app) {
    if (app <= 0) return {};
    if (app == 1) return channelColumn(resolve(input, skip));
    const Source a = resolve(input, skip);
    const Source b = resolve(input, skip + 1);
    if (a.silent() && b.silent()) return {};  // (0 + 0) * 0.5 is +0, the same as a constant column
    return Column{Kind::mono, a, b};
}

Column columnFor(const Cycle& cycle, std::int64_t ch) {
    if (cycle.app <= 0) return {};
    if (cycle.full) {
        if (cycle.out == 1) return cycle.mono;
        if (ch < cycle.app) return channelColumn(resolve(*cycle.input, cycle.skip + ch));
        return {};
    }
    return ch == cycle.target ? cycle.mono : Column{};
}

// The unchecked loops. They take plain pointers and values only: the vector stores may alias anything in memory,
// so nothing the loops read may live behind a reference. Unrolling the vector loops by four nearly doubles their
// throughput.
template <std::size_t OutStride, class Value>
void storeColumn(float* out, std::size_t stride, std::size_t frames, const Value value) {
    const std::size_t s = OutStride != 0 ? OutStride : stride;
    std::size_t f = 0;
#if defined(__SSE2__)
    if constexpr (OutStride == 1) {
#pragma GCC unroll 4
        for (; f + 4 <= frames; f += 4) _mm_storeu_ps(out + f, value.block(f));
    }
#endif
    for (; f < frames; ++f) out[f * s] = value(f);
}

template <class Left, class Right>
void storePair(float* out, std::size_t frames, const Left left, const Right right) {
    std::size_t f = 0;
#if defined(__SSE2__)
#pragma GCC unroll 4
    for (; f + 4 <= frames; f += 4) {
        const Block l = left.block(f);
        const Block r = right.block(f);
        _mm_storeu_ps(out + 2 * f, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * f + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; f < frames; ++f) {
        out[2 * f] = left(f);
        out[2 * f + 1] = right(f);
    }
}

// Channels c and c + 1 of a wider interleaved buffer (out points at channel c of frame 0).
template <class Left, class Right>
void storePairStrided(float* out, std::size_t stride, std::size_t frames, const Left left, const Right right) {
    std::size_t f = 0;
#if defined(__SSE2__)
    for (; f + 4 <= frames; f += 4) {
        const Block l = left.block(f);
        const Block r = right.block(f);
        const Block lo = _mm_unpacklo_ps(l, r);
        const Block hi = _mm_unpackhi_ps(l, r);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + f * stride), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + (f + 1) * stride), lo);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + (f + 2) * stride), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + (f + 3) * stride), hi);
    }
#endif
    for (; f < frames; ++f) {
        out[f * stride] = left(f);
        out[f * stride + 1] = right(f);
    }
}

// Sample i of the output from sample i of the input: both channels of an interleaved stereo buffer.
void storeScaled(float* out, const float* in, std::size_t count, float gain) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const Block g = _mm_set1_ps(gain);
#pragma GCC unroll 4
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(out + i, clipBlock(_mm_mul_ps(_mm_loadu_ps(in + i), g)));
#endif
    for (; i < count; ++i) out[i] = clip(in[i] * gain);
}

void storeConstant(float* out, std::size_t count, float value) {
    for (std::size_t i = 0; i < count; ++i) out[i] = value;
}

// One channel of an output buffer: out[f * stride] for every frame.
template <std::size_t OutStride>
void writeColumn(const Cycle& cycle, float* out, std::size_t stride, std::size_t frames, const Column& column) {
    const std::size_t valid = column.validFrames(frames);
    withValue(column, cycle.gain, cycle.zero,
              [out, stride, valid](const auto& value) { storeColumn<OutStride>(out, stride, valid, value); });
    const std::size_t s = OutStride != 0 ? OutStride : stride;
    for (std::size_t f = valid; f < frames; ++f) out[f * s] = checkedValue(column, f, cycle.gain, cycle.zero);
}

// A two-channel output buffer, written frame by frame so that both channels go out in one pass.
void writePair(const Cycle& cycle, float* out, std::size_t frames, const Column& left, const Column& right) {
    const std::size_t validLeft = left.validFrames(frames);
    const std::size_t validRight = right.validFrames(frames);
    const std::size_t valid = validLeft < validRight ? validLeft : validRight;
    const float gain = cycle.gain;
    if (left.kind == Kind::channel && right.kind == Kind::channel && left.a.stride == 2 && right.a.stride == 2 &&
        right.a.data == left.a.data + 1) {
        storeScaled(out, left.a.data, 2 * valid, gain);
    } else {
        withValue(left, gain, cycle.zero, [&](const auto& leftValue) {
            withValue(right, gain, cycle.zero,
                      [out, valid, leftValue](const auto& rightValue) { storePair(out, valid, leftValue, rightValue); });
        });
    }
    for (std::size_t f = valid; f < frames; ++f) {
        out[2 * f] = checkedValue(left, f, gain, cycle.zero);
        out[2 * f + 1] = checkedValue(right, f, gain, cycle.zero);
    }
}

// Channels c and c + 1 of a wider buffer.
void writeStridedPair(const Cycle& cycle, float* out, std::size_t n, std::size_t frames, const Column& left,
                      const Column& right) {
    const std::size_t validLeft = left.validFrames(frames);
    const std::size_t validRight = right.validFrames(frames);
    const std::size_t valid = validLeft < validRight ? validLeft : validRight;
    withValue(left, cycle.gain, cycle.zero, [&](const auto& leftValue) {
        withValue(right, cycle.gain, cycle.zero, [out, n, valid, leftValue](const auto& rightValue) {
            storePairStrided(out, n, valid, leftValue, rightValue);
        });
    });
    for (std::size_t f = valid; f < frames; ++f) {
        out[f * n] = checkedValue(left, f, cycle.gain, cycle.zero);
        out[f * n + 1] = checkedValue(right, f, cycle.gain, cycle.zero);
    }
}

// Any wider buffer: every sample gets the constant first, then the few channels with signal are written over it,
// two neighbouring channels at a time where there are two.
void writeWide(const Cycle& cycle, float* out, std::size_t n, std::size_t frames, std::int64_t first) {
    storeConstant(out, n * frames, cycle.zero);
    if (cycle.app <= 0) return;
    const auto width = static_cast<std::int64_t>(n);
    std::int64_t begin = 0;
    std::int64_t end = 0;
    if (!cycle.full) {
        begin = cycle.target - first;
        end = begin + 1;
    } else if (cycle.out != 1) {  // a wide buffer means at least two output channels, so this always holds
        end = cycle.app - first;
    }
    if (begin < 0) begin = 0;
    if (end > width) end = width;
    for (std::int64_t c = begin; c < end; c += 2) {
        const Column left = columnFor(cycle, first + c);
        if (c + 1 < end) {
            const Column right = columnFor(cycle, first + c + 1);
            if (!left.constant() || !right.constant()) writeStridedPair(cycle, out + c, n, frames, left, right);
        } else if (!left.constant()) {
            writeColumn<0>(cycle, out + c, n, frames, left);
        }
    }
}

}  // namespace

void renderKernel(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                  std::int32_t mode) noexcept {
    Cycle cycle{};
    cycle.input = &input;
    const std::int64_t ti = channelCount(input);
    cycle.skip = ti > skipChannels ? skipChannels : 0;
    if (__builtin_sub_overflow(ti, cycle.skip, &cycle.app)) cycle.app = std::numeric_limits<std::int64_t>::max();
    cycle.out = channelCount(output);
    cycle.full = mode == 0 || cycle.out < 2;
    cycle.target = static_cast<std::int64_t>(mode) - 1;
    cycle.gain = gain;
    cycle.zero = clip(0.0f * gain);
    cycle.mono = monoColumn(input, cycle.skip, cycle.app);

    std::int64_t first = 0;
    for (std::uint32_t i = 0; i < output.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = buffersOf(output)[i];
        const std::uint32_t n = buffer.mNumberChannels;
        const std::int64_t bufferFirst = first;
        first += n;
        if (n == 0 || buffer.mData == nullptr) continue;
        const auto frames = static_cast<std::size_t>(buffer.mDataByteSize / (4u * static_cast<std::uint64_t>(n)));
        if (frames == 0) continue;
        float* out = static_cast<float*>(buffer.mData);
        if (n == 1) {
            writeColumn<1>(cycle, out, 1, frames, columnFor(cycle, bufferFirst));
        } else if (n == 2) {
            writePair(cycle, out, frames, columnFor(cycle, bufferFirst), columnFor(cycle, bufferFirst + 1));
        } else {
            writeWide(cycle, out, n, frames, bufferFirst);
        }
    }
}

}  // namespace quavella::detail
