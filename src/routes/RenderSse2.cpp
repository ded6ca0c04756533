// The render kernel on SSE2, four frames per block: every x86-64 processor has it. Built with -msse2 (CMake).
// Every value is computed exactly as the step-by-step rules say: the product with the gain, then the lower bound,
// then the upper bound, the mix as (a + b) * 0.5 in single precision. Nothing here may contract a product and a sum.

#include "routes/RenderVariants.h"

#if defined(QUAVELLA_RENDER_X86)
#if !defined(__SSE2__)
#error "RenderSse2.cpp must be built with -msse2"
#endif

#include "routes/RenderCycle.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace quavella::detail::render::sse2 {
namespace {

using Block = __m128;
constexpr std::size_t kWidth = 4;

inline Block splat(float v) { return _mm_set1_ps(v); }
inline Block load(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, Block v) { _mm_storeu_ps(p, v); }
inline Block mul(Block a, Block b) { return _mm_mul_ps(a, b); }
inline Block add(Block a, Block b) { return _mm_add_ps(a, b); }
// maxps and minps return their second operand when either is NaN and compare as "-1 > p" and "1 < p": the same as
// the two explicit bounds in clip().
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

inline Block sumOfPair(const float* frameStart, std::size_t f) {
    return _mm_add_ps(lanesOfPair<0>(frameStart, f), lanesOfPair<1>(frameStart, f));
}

inline Block gatherBlock(const float* data, std::size_t stride, std::size_t f) {
    return _mm_setr_ps(data[f * stride], data[(f + 1) * stride], data[(f + 2) * stride], data[(f + 3) * stride]);
}

inline void storeInterleaved(float* out, Block l, Block r) {
    _mm_storeu_ps(out, _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(l, r));
}

inline void storeStridedPair(float* out, std::size_t stride, Block l, Block r) {
    const Block lo = _mm_unpacklo_ps(l, r);
    const Block hi = _mm_unpackhi_ps(l, r);
    _mm_storel_pi(reinterpret_cast<__m64*>(out), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + stride), lo);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * stride), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + 3 * stride), hi);
}

// a, b: frames 0, 1 and 2, 3 interleaved.
inline void loadForSplit(const float* in, Block& a, Block& b) {
    a = _mm_loadu_ps(in);
    b = _mm_loadu_ps(in + 4);
}

inline void storeSplit(float* l, float* r, Block a, Block b) {
    _mm_storeu_ps(l, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(r, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

inline bool writeWideFrames(const Cycle&, float*, std::size_t, std::size_t, std::int64_t) { return false; }

#include "routes/RenderLoops.h"

}  // namespace
}  // namespace quavella::detail::render::sse2

namespace quavella::detail {

void renderSse2(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                std::int32_t mode) noexcept {
    render::sse2::render(input, output, skipChannels, gain, mode);
}

}  // namespace quavella::detail
#endif  // QUAVELLA_RENDER_X86
