// The render kernel's per-layout loops, written once against a block of kWidth consecutive frames of one channel.
// No include guard on purpose: each variant's file (RenderPortable.cpp, RenderSse2.cpp, RenderAvx2.cpp) includes it
// once, inside that set's own anonymous namespace and built with that set's options, after defining there:
//
//   Block, kWidth                       a block and the frames it holds
//   splat, load, store, mul, add        the element-wise basics
//   clipBlock(p)                        max(-1, p) then min(1, p), keeping NaN exactly as clip() does
//   lanesOfPair<Lane>(frameStart, f)    channel Lane of frames f... of a two-channel interleaved buffer
//   sumOfPair(frameStart, f)            channel 0 + channel 1 of the same frames
//   gatherBlock(data, stride, f)        frames f... of a channel at any stride
//   storeInterleaved(out, l, r)         kWidth stereo frames to out
//   storeStridedPair(out, stride, l, r) the same frames to channels c, c + 1 of a wider buffer (out at c)
//   loadForSplit(in, a, b)              kWidth interleaved stereo frames as two blocks, in the order storeSplit takes
//   storeSplit(l, r, a, b)              those frames: channel 0 to l, channel 1 to r
//   writeWideFrames(cycle, out, n, frames, first)
//                                       a faster way to write a whole wide buffer; false if it does not apply
//
// Every vector form computes exactly what the scalar one does: the same single-precision operations in the same
// order.

// Unchecked values for the frames every source holds: `operator()` gives one frame, `block` kWidth consecutive
// frames. A stride template argument of 0 means "the runtime stride"; 1 and 2 are spelled out for the common
// layouts (separate mono buffers, interleaved stereo).
struct ConstantValue {
    float zero;
    float operator()(std::size_t) const { return zero; }
    Block block(std::size_t) const { return splat(zero); }
};

// One application channel times the gain. Stride 1: a mono buffer; stride 2: channel Lane of a stereo buffer;
// stride 0: any other layout, at the runtime stride.
template <std::size_t Stride, std::size_t Lane = 0>
struct ChannelValue {
    const float* data;
    std::size_t stride;
    float gain;
    float operator()(std::size_t f) const { return clip(data[f * (Stride != 0 ? Stride : stride)] * gain); }
    Block block(std::size_t f) const {
        Block v;
        if constexpr (Stride == 1) {
            v = load(data + f);
        } else if constexpr (Stride == 2) {
            v = lanesOfPair<Lane>(data - Lane, f);
        } else {
            v = gatherBlock(data, stride, f);
        }
        return clipBlock(mul(v, splat(gain)));
    }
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
    Block block(std::size_t f) const {
        Block sum;
        if constexpr (Layout == Pair::interleaved) {
            sum = sumOfPair(a, f);
        } else if constexpr (Layout == Pair::separate) {
            sum = add(load(a + f), load(b + f));
        } else {
            sum = add(gatherBlock(a, strideA, f), gatherBlock(b, strideB, f));
        }
        return clipBlock(mul(mul(sum, splat(0.5f)), splat(gain)));
    }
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

// The unchecked loops. They take plain pointers and values only: the vector stores may alias anything in memory,
// so nothing the loops read may live behind a reference. Unrolling the vector loops by four nearly doubles their
// throughput.
template <std::size_t OutStride, class Value>
void storeColumn(float* out, std::size_t stride, std::size_t frames, const Value value) {
    const std::size_t s = OutStride != 0 ? OutStride : stride;
    std::size_t f = 0;
    if constexpr (OutStride == 1) {
#pragma GCC unroll 4
        for (; f + kWidth <= frames; f += kWidth) store(out + f, value.block(f));
    }
    for (; f < frames; ++f) out[f * s] = value(f);
}

template <class Left, class Right>
void storePair(float* out, std::size_t frames, const Left left, const Right right) {
    std::size_t f = 0;
#pragma GCC unroll 4
    for (; f + kWidth <= frames; f += kWidth) storeInterleaved(out + 2 * f, left.block(f), right.block(f));
    for (; f < frames; ++f) {
        out[2 * f] = left(f);
        out[2 * f + 1] = right(f);
    }
}

// Channels c and c + 1 of a wider interleaved buffer (out points at channel c of frame 0).
template <class Left, class Right>
void storePairStrided(float* out, std::size_t stride, std::size_t frames, const Left left, const Right right) {
    std::size_t f = 0;
    for (; f + kWidth <= frames; f += kWidth) storeStridedPair(out + f * stride, stride, left.block(f), right.block(f));
    for (; f < frames; ++f) {
        out[f * stride] = left(f);
        out[f * stride + 1] = right(f);
    }
}

// Sample i of the output from sample i of the input: both channels of an interleaved stereo buffer.
void storeScaled(float* out, const float* in, std::size_t count, float gain) {
    std::size_t i = 0;
    const Block g = splat(gain);
#pragma GCC unroll 4
    for (; i + kWidth <= count; i += kWidth) store(out + i, clipBlock(mul(load(in + i), g)));
    for (; i < count; ++i) out[i] = clip(in[i] * gain);
}

// Both channels of an interleaved stereo buffer to two one-channel buffers in one pass. The product and the clip
// work element by element, so they run on the interleaved samples; only the results are split.
void storeScaledSplit(float* left, float* right, const float* in, std::size_t frames, float gain) {
    std::size_t f = 0;
    const Block g = splat(gain);
#pragma GCC unroll 4
    for (; f + kWidth <= frames; f += kWidth) {
        Block a, b;
        loadForSplit(in + 2 * f, a, b);
        storeSplit(left + f, right + f, clipBlock(mul(a, g)), clipBlock(mul(b, g)));
    }
    for (; f < frames; ++f) {
        left[f] = clip(in[2 * f] * gain);
        right[f] = clip(in[2 * f + 1] * gain);
    }
}

void storeConstant(float* out, std::size_t count, float value) {
    std::size_t i = 0;
    const Block v = splat(value);
#pragma GCC unroll 4
    for (; i + kWidth <= count; i += kWidth) store(out + i, v);
    for (; i < count; ++i) out[i] = value;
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
    if (left.leftOfPairWith(right)) {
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

// Two one-channel output buffers that take the two channels of one interleaved stereo buffer: the frames all three
// hold in one pass, then each buffer's remaining frames on their own. False if the buffers are not laid out so.
bool writeSplitPair(const Cycle& cycle, const AudioBuffer& leftBuffer, const AudioBuffer& rightBuffer,
                    std::int64_t first) {
    if (rightBuffer.mNumberChannels != 1 || rightBuffer.mData == nullptr) return false;
    const Column left = columnFor(cycle, first);
    const Column right = columnFor(cycle, first + 1);
    if (!left.leftOfPairWith(right)) return false;
    const std::size_t leftFrames = leftBuffer.mDataByteSize / 4u;
    const std::size_t rightFrames = rightBuffer.mDataByteSize / 4u;
    std::size_t common = left.validFrames(leftFrames);
    if (const std::size_t v = right.validFrames(rightFrames); v < common) common = v;
    float* l = static_cast<float*>(leftBuffer.mData);
    float* r = static_cast<float*>(rightBuffer.mData);
    storeScaledSplit(l, r, left.a.data, common, cycle.gain);
    if (leftFrames > common) writeColumn<1>(cycle, l + common, 1, leftFrames - common, left.from(common));
    if (rightFrames > common) writeColumn<1>(cycle, r + common, 1, rightFrames - common, right.from(common));
    return true;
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

// Any wider buffer: whole frames where this instruction set can assemble them; otherwise every sample gets the
// constant first, then the few channels with signal are written over it, two neighbouring channels at a time where
// there are two.
void writeWide(const Cycle& cycle, float* out, std::size_t n, std::size_t frames, std::int64_t first) {
    if (writeWideFrames(cycle, out, n, frames, first)) return;
    storeConstant(out, n * frames, cycle.zero);
    const SignalRange range = signalRange(cycle, first, n);
    for (std::int64_t c = range.begin; c < range.end; c += 2) {
        const Column left = columnFor(cycle, first + c);
        if (c + 1 < range.end) {
            const Column right = columnFor(cycle, first + c + 1);
            if (!left.constant() || !right.constant()) writeStridedPair(cycle, out + c, n, frames, left, right);
        } else if (!left.constant()) {
            writeColumn<0>(cycle, out + c, n, frames, left);
        }
    }
}

void render(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
            std::int32_t mode) noexcept {
    const Cycle cycle = makeCycle(input, output, skipChannels, gain, mode);
    std::int64_t first = 0;
    for (std::uint32_t i = 0; i < output.mNumberBuffers; ++i) {
        const AudioBuffer& buffer = recordsOf(output)[i];
        const std::uint32_t n = buffer.mNumberChannels;
        const std::int64_t bufferFirst = first;
        first += n;
        if (n == 0 || buffer.mData == nullptr) continue;
        const auto frames = static_cast<std::size_t>(buffer.mDataByteSize / (4u * static_cast<std::uint64_t>(n)));
        if (frames == 0) continue;
        float* out = static_cast<float*>(buffer.mData);
        if (n == 1) {
            if (i + 1 < output.mNumberBuffers &&
                writeSplitPair(cycle, buffer, recordsOf(output)[i + 1], bufferFirst)) {
                ++i;  // the next buffer, one channel, is written too
                ++first;
                continue;
            }
            writeColumn<1>(cycle, out, 1, frames, columnFor(cycle, bufferFirst));
        } else if (n == 2) {
            writePair(cycle, out, frames, columnFor(cycle, bufferFirst), columnFor(cycle, bufferFirst + 1));
        } else {
            writeWide(cycle, out, n, frames, bufferFirst);
        }
    }
}
