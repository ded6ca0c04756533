#pragma once
// Renders what the simulated processes play, one block per cycle, stereo interleaved.

#include "platform/sim/SimProcess.h"

#include <cstdint>
#include <vector>

namespace quavella::SimSignalGenerator {

// The process's block of this many frames; advance carries a sine's phase on to the next cycle.
void render(SimProcess& process, std::uint32_t frames, bool advance);
void renderAll(std::vector<SimProcess>& processes, std::uint32_t frames, bool advance);
// Renders, without advancing, the processes whose block is not of this many frames.
void ensureRendered(std::vector<SimProcess>& processes, std::uint32_t frames);

}  // namespace quavella::SimSignalGenerator
