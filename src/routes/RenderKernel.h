#pragma once
// The real-time render kernel behind AppTap::render. Reached directly only by
// AppTap and by the kernel's own tests and benchmark.

#include "audio/AudioBufferList.h"

#include <cstdint>

namespace quavella::detail {

// Overwrites every addressable output sample with the captured application
// audio (the input channels after skipChannels), folded to the mode (0 stereo,
// 1 left, 2 right), scaled by gain and clipped to -1...1. No allocation, lock
// or system call.
void renderKernel(const AudioBufferList& input, AudioBufferList& output, std::int64_t skipChannels, float gain,
                  std::int32_t mode) noexcept;

}  // namespace quavella::detail
