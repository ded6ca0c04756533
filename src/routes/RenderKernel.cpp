#include "routes/RenderKernel.h"

#include "routes/RenderVariants.h"

#include <cstdint>
#include <iterator>

// The kernel resolves once per cycle where each application channel it needs lives and what every output channel
// carries (RenderCycle.h), then runs small per-layout loops over plain buffers (RenderLoops.h). The loops are built
// once per instruction set, in a file of its own; the best set the processor supports is chosen from the table
// below once, while the program starts.

namespace quavella::detail {
namespace {

enum class CpuFeature : std::uint8_t { none, sse2, avx2 };

bool processorHas(CpuFeature feature) noexcept {
#if defined(QUAVELLA_RENDER_X86)
    __builtin_cpu_init();  // may run before libgcc's own initialiser
    switch (feature) {
    case CpuFeature::none:
        return true;
    case CpuFeature::sse2:
        return __builtin_cpu_supports("sse2") != 0;
    case CpuFeature::avx2:
        return __builtin_cpu_supports("avx2") != 0;
    }
    return false;
#else
    return feature == CpuFeature::none;
#endif
}

struct VariantEntry {
    RenderFunction function;
    RenderVariant variant;
    const char* name;
    CpuFeature required;
};

// Best first: the kernel runs the first variant whose required feature the processor has.
constexpr VariantEntry kVariants[] = {
#if defined(QUAVELLA_RENDER_X86)
    {renderAvx2, RenderVariant::avx2, "avx2", CpuFeature::avx2},
    {renderSse2, RenderVariant::sse2, "sse2", CpuFeature::sse2},
#endif
    {renderPortable, RenderVariant::portable, "portable", CpuFeature::none},
};

const VariantEntry* entryFor(RenderVariant variant) noexcept {
    for (const VariantEntry& entry : kVariants)
        if (entry.variant == variant) return &entry;
    return nullptr;
}

const VariantEntry& best() noexcept {
    for (const VariantEntry& entry : kVariants)
        if (processorHas(entry.required)) return entry;
    return kVariants[std::size(kVariants) - 1];  // the portable variant needs nothing
}

// Resolved while the program starts, long before any route runs: one indirect call per cycle afterwards.
const RenderFunction kActive = best().function;

}  // namespace

RenderFunction renderFunction(RenderVariant variant) noexcept {
    const VariantEntry* entry = entryFor(variant);
    return entry && processorHas(entry->required) ? entry->function : nullptr;
}

RenderVariant activeRenderVariant() noexcept {
    for (const VariantEntry& entry : kVariants)
        if (entry.function == kActive) return entry.variant;
    return RenderVariant::portable;
}

const char* renderVariantName(RenderVariant variant) noexcept {
    const VariantEntry* entry = entryFor(variant);
    return entry ? entry->name : "unknown";
}

void renderKernel(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                  std::int32_t mode) noexcept {
    kActive(input, output, skipChannels, gain, mode);
}

}  // namespace quavella::detail
