// The render kernel on AVX2, eight frames per block. Built with -mavx2 (CMake) and run only where the processor
// has it. AVX2 alone does not include FMA, and -std=c++20 does not contract, so products and sums stay separate
// instructions.
// Every value is computed exactly as the step-by-step rules say: the product with the gain, then the lower bound,
// then the upper bound, the mix as (a + b) * 0.5 in single precision. Nothing here may contract a product and a sum.
//
// Everything this file defines, apart from its entry point, has internal linkage (the shared kernel headers
// included here too): no inline function built for AVX2 can stand in for another file's copy at link time.

#include "routes/RenderVariants.h"

#if defined(QUAVELLA_RENDER_X86)
#if !defined(__AVX2__)
#error "RenderAvx2.cpp must be built with -mavx2"
#endif

#include "routes/RenderCycle.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace quavella::detail::render::avx2 {
namespace {

using Block = __m256;
constexpr std::size_t kWidth = 8;

inline Block splat(float v) { return _mm256_set1_ps(v); }
inline Block load(const float* p) { return _mm256_loadu_ps(p); }
inline void store(float* p, Block v) { _mm256_storeu_ps(p, v); }
inline Block mul(Block a, Block b) { return _mm256_mul_ps(a, b); }
inline Block add(Block a, Block b) { return _mm256_add_ps(a, b); }
// Same operand order as the SSE2 form: NaN is kept.
inline Block clipBlock(Block p) {
    return _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_set1_ps(-1.0f), p));
}

// Channel Lane of frames f..f+7 of a two-channel interleaved buffer, in the order {0, 1, 4, 5, 2, 3, 6, 7}: one
// in-lane shuffle. inFrameOrder() puts a block of that order right; every operation in between works element by
// element, so the order can be fixed once at the end.
template <std::size_t Lane>
inline Block lanesOfPairUnordered(const float* frameStart, std::size_t f) {
    const Block lo = _mm256_loadu_ps(frameStart + 2 * f);
    const Block hi = _mm256_loadu_ps(frameStart + 2 * f + 8);
    if constexpr (Lane == 0) {
        return _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    } else {
        return _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
}

inline Block inFrameOrder(Block v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
}

template <std::size_t Lane>
inline Block lanesOfPair(const float* frameStart, std::size_t f) {
    return inFrameOrder(lanesOfPairUnordered<Lane>(frameStart, f));
}

inline Block sumOfPair(const float* frameStart, std::size_t f) {
    return inFrameOrder(add(lanesOfPairUnordered<0>(frameStart, f), lanesOfPairUnordered<1>(frameStart, f)));
}

inline Block gatherBlock(const float* data, std::size_t stride, std::size_t f) {
    const float* p = data + f * stride;
    return _mm256_setr_ps(p[0], p[stride], p[2 * stride], p[3 * stride], p[4 * stride], p[5 * stride],
                          p[6 * stride], p[7 * stride]);
}

inline void storeInterleaved(float* out, Block l, Block r) {
    const Block lo = _mm256_unpacklo_ps(l, r);  // frames 0, 1 | 4, 5
    const Block hi = _mm256_unpackhi_ps(l, r);  // frames 2, 3 | 6, 7
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

inline void storeStridedPair(float* out, std::size_t stride, Block l, Block r) {
    const Block lo = _mm256_unpacklo_ps(l, r);
    const Block hi = _mm256_unpackhi_ps(l, r);
    const __m128 parts[4] = {_mm256_castps256_ps128(lo), _mm256_castps256_ps128(hi), _mm256_extractf128_ps(lo, 1),
                             _mm256_extractf128_ps(hi, 1)};
    for (std::size_t i = 0; i < 4; ++i) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * i * stride), parts[i]);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + (2 * i + 1) * stride), parts[i]);
    }
}

// a = samples 0-3 | 8-11, b = samples 4-7 | 12-15 of frames f..f+7 interleaved: loading the halves crosswise
// leaves each 128-bit lane one in-lane shuffle away from frame order, so the split needs no lane-crossing permute.
inline void loadForSplit(const float* in, Block& a, Block& b) {
    a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in)), _mm_loadu_ps(in + 8), 1);
    b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in + 4)), _mm_loadu_ps(in + 12), 1);
}

inline void storeSplit(float* l, float* r, Block a, Block b) {
    _mm256_storeu_ps(l, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm256_storeu_ps(r, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

bool writeWideFrames(const Cycle& cycle, float* out, std::size_t n, std::size_t frames, std::int64_t first);

#include "routes/RenderLoops.h"

// Eight frames of a buffer of n <= 8 channels are n vectors. Vector k is assembled from two source blocks of the
// cycle: element e comes from source s, at index[s][k][e], where mask[s][k][e] is set, and is the constant
// elsewhere. So every output byte is stored once, in whole vectors.
constexpr std::size_t kMaxFrameWidth = 8;

struct FrameMap {
    __m256i index[2][kMaxFrameWidth];
    __m256 mask[2][kMaxFrameWidth];
    bool uses[2][kMaxFrameWidth];
};

// where(frame, channel, index) gives the source of one sample of an eight-frame block (0, 1, or -1 for the
// constant) and sets its element index in that source.
template <class Where>
void buildFrameMap(FrameMap& map, std::size_t n, Where where) {
    std::size_t frame = 0;
    std::size_t channel = 0;
    for (std::size_t k = 0; k < n; ++k) {
        alignas(32) std::int32_t index[2][8] = {};
        alignas(32) std::int32_t mask[2][8] = {};
        map.uses[0][k] = map.uses[1][k] = false;
        for (std::size_t e = 0; e < 8; ++e) {
            std::int32_t at = 0;
            const int source = where(frame, channel, at);
            if (source >= 0) {
                index[source][e] = at;
                mask[source][e] = -1;
                map.uses[source][k] = true;
            }
            if (++channel == n) {
                channel = 0;
                ++frame;
            }
        }
        for (int s = 0; s < 2; ++s) {
            map.index[s][k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(index[s]));
            map.mask[s][k] = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(mask[s])));
        }
    }
}

// Blocks of eight whole frames; sources(f, a, b) gives the two source blocks for frames f..f+7.
template <class Sources>
void storeFrames(float* out, std::size_t n, std::size_t blocks, const FrameMap& map, float zero,
                 const Sources sources) {
    const Block constant = splat(zero);
    for (std::size_t block = 0; block < blocks; ++block) {
        Block source[2];
        sources(block * kWidth, source[0], source[1]);
        float* o = out + block * kWidth * n;
        for (std::size_t k = 0; k < n; ++k) {
            Block v = constant;
            for (int s = 0; s < 2; ++s)
                if (map.uses[s][k])
                    v = _mm256_blendv_ps(v, _mm256_permutevar8x32_ps(source[s], map.index[s][k]), map.mask[s][k]);
            store(o + kWidth * k, v);
        }
    }
}

// Up to eight channels of which at most two carry signal: the usual surround device. Both channels of an
// interleaved stereo input next to each other use the input samples in place (source 0 frames 0-3, source 1
// frames 4-7); otherwise each source is one column, frame e at element e.
bool writeWideFrames(const Cycle& cycle, float* out, std::size_t n, std::size_t frames, std::int64_t first) {
    if (n > kMaxFrameWidth) return false;
    const SignalRange range = signalRange(cycle, first, n);
    std::int64_t channel[2] = {-1, -1};
    Column column[2];
    int count = 0;
    for (std::int64_t c = range.begin; c < range.end; ++c) {
        const Column candidate = columnFor(cycle, first + c);
        if (candidate.constant()) continue;
        if (count == 2) return false;
        channel[count] = c;
        column[count] = candidate;
        ++count;
    }
    if (count == 0) return false;  // the plain fill
    std::size_t valid = column[0].validFrames(frames);
    if (const std::size_t v = column[1].validFrames(frames); v < valid) valid = v;
    const std::size_t blocks = valid / kWidth;
    const float gain = cycle.gain;

    FrameMap map;
    if (channel[1] == channel[0] + 1 && column[0].leftOfPairWith(column[1])) {
        buildFrameMap(map, n, [c0 = channel[0]](std::size_t frame, std::size_t ch, std::int32_t& at) {
            const std::int64_t j = static_cast<std::int64_t>(ch) - c0;
            if (j != 0 && j != 1) return -1;
            at = static_cast<std::int32_t>(2 * (frame % 4) + static_cast<std::size_t>(j));
            return frame < 4 ? 0 : 1;
        });
        const float* in = column[0].a.data;
        storeFrames(out, n, blocks, map, cycle.zero, [in, gain](std::size_t f, Block& a, Block& b) {
            a = clipBlock(mul(load(in + 2 * f), splat(gain)));
            b = clipBlock(mul(load(in + 2 * f + 8), splat(gain)));
        });
    } else {
        buildFrameMap(map, n,
                      [c0 = channel[0], c1 = channel[1]](std::size_t frame, std::size_t ch, std::int32_t& at) {
                          at = static_cast<std::int32_t>(frame);
                          const auto c = static_cast<std::int64_t>(ch);
                          return c == c0 ? 0 : c == c1 ? 1 : -1;
                      });
        withValue(column[0], gain, cycle.zero, [&](const auto& left) {
            withValue(column[1], gain, cycle.zero, [&](const auto& right) {
                storeFrames(out, n, blocks, map, cycle.zero, [left, right](std::size_t f, Block& a, Block& b) {
                    a = left.block(f);
                    b = right.block(f);
                });
            });
        });
    }

    for (std::size_t f = blocks * kWidth; f < frames; ++f) {
        for (std::size_t c = 0; c < n; ++c) {
            const auto ch = static_cast<std::int64_t>(c);
            out[f * n + c] = ch == channel[0]   ? checkedValue(column[0], f, gain, cycle.zero)
                             : ch == channel[1] ? checkedValue(column[1], f, gain, cycle.zero)
                                                : cycle.zero;
        }
    }
    return true;
}

}  // namespace
}  // namespace quavella::detail::render::avx2

namespace quavella::detail {

void renderAvx2(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                std::int32_t mode) noexcept {
    render::avx2::render(input, output, skipChannels, gain, mode);
}

}  // namespace quavella::detail
#endif  // QUAVELLA_RENDER_X86
