#pragma once
// The instruction-set variants of the render kernel, one source file each (RenderPortable.cpp, RenderSse2.cpp,
// RenderAvx2.cpp), each built with its own compile options. renderKernel runs the best one the processor supports,
// chosen once while the program starts from the table in RenderKernel.cpp; the kernel's tests and benchmark reach
// each variant directly.

#include "audio/AudioBufferList.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define QUAVELLA_RENDER_X86 1
#endif

namespace quavella::detail {

enum class RenderVariant : std::uint8_t {
    portable,  // plain C++, one frame at a time
    sse2,      // four frames per block; every x86-64 processor
    avx2,      // eight frames per block
};

using RenderFunction = void (*)(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels,
                                float gain, std::int32_t mode) noexcept;

// The variants' entry points. Only the selection calls them, after checking the processor.
void renderPortable(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                    std::int32_t mode) noexcept;
#if defined(QUAVELLA_RENDER_X86)
void renderSse2(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                std::int32_t mode) noexcept;
void renderAvx2(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                std::int32_t mode) noexcept;
#endif

// The variant's entry point, or null when this build or this processor cannot run it.
RenderFunction renderFunction(RenderVariant variant) noexcept;

// The variant renderKernel runs.
RenderVariant activeRenderVariant() noexcept;

const char* renderVariantName(RenderVariant variant) noexcept;

}  // namespace quavella::detail
