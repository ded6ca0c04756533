// The render kernel in plain C++, one frame at a time: the variant for processors without a vector set we use.
// Every value is computed exactly as the step-by-step rules say: the product with the gain, then the lower bound,
// then the upper bound, the mix as (a + b) * 0.5 in single precision. Nothing here may contract a product and a sum.

#include "routes/RenderVariants.h"

#include "routes/RenderCycle.h"

#include <cstddef>
#include <cstdint>

namespace quavella::detail::render::portable {
namespace {

using Block = float;
constexpr std::size_t kWidth = 1;

inline Block splat(float v) { return v; }
inline Block load(const float* p) { return *p; }
inline void store(float* p, Block v) { *p = v; }
inline Block mul(Block a, Block b) { return a * b; }
inline Block add(Block a, Block b) { return a + b; }
inline Block clipBlock(Block p) { return clip(p); }
template <std::size_t Lane>
inline Block lanesOfPair(const float* frameStart, std::size_t f) {
    return frameStart[2 * f + Lane];
}
inline Block sumOfPair(const float* frameStart, std::size_t f) { return frameStart[2 * f] + frameStart[2 * f + 1]; }
inline Block gatherBlock(const float* data, std::size_t stride, std::size_t f) { return data[f * stride]; }
inline void storeInterleaved(float* out, Block l, Block r) {
    out[0] = l;
    out[1] = r;
}
inline void storeStridedPair(float* out, std::size_t, Block l, Block r) {
    out[0] = l;
    out[1] = r;
}
inline void loadForSplit(const float* in, Block& a, Block& b) {
    a = in[0];
    b = in[1];
}
inline void storeSplit(float* l, float* r, Block a, Block b) {
    *l = a;
    *r = b;
}
inline bool writeWideFrames(const Cycle&, float*, std::size_t, std::size_t, std::int64_t) { return false; }

#include "routes/RenderLoops.h"

}  // namespace
}  // namespace quavella::detail::render::portable

namespace quavella::detail {

void renderPortable(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                    std::int32_t mode) noexcept {
    render::portable::render(input, output, skipChannels, gain, mode);
}

}  // namespace quavella::detail
