#pragma once
// The instruction-set variants of the render kernel. renderKernel runs the best one the processor supports, chosen
// once while the program starts; the kernel's tests and benchmark reach each variant directly.

#include "audio/AudioBufferList.h"

#include <cstdint>

namespace quavella::detail {

enum class RenderVariant : std::uint8_t {
    portable,  // plain C++, one frame at a time
    sse2,      // four frames per block; every x86-64 processor
    avx2,      // eight frames per block
};

using RenderFunction = void (*)(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels,
                                float gain, std::int32_t mode) noexcept;

// The variant's entry point, or null when this build or this processor cannot run it.
RenderFunction renderFunction(RenderVariant variant) noexcept;

// The variant renderKernel runs.
RenderVariant activeRenderVariant() noexcept;

const char* renderVariantName(RenderVariant variant) noexcept;

}  // namespace quavella::detail
