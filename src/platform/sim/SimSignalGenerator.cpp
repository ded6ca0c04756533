/*
 * Fills each process's block with stereo frames from its signal. A sine starts at the stored
 * phase, which moves only when advance is set, so rendering again without it repeats the same
 * samples.
 */
#include "platform/sim/SimSignalGenerator.h"

#include <cmath>
#include <numbers>

namespace quavella::SimSignalGenerator {

void render(SimProcess& p, std::uint32_t frames, bool advance) {
    p.block.assign(std::size_t(frames) * 2, 0.0f);
    const SimSignal& s = p.signal;
    // Radians per frame: 440 Hz gives about 0.0576.
    const double step = 2 * std::numbers::pi * s.frequency / kSimSampleRate;
    for (std::uint32_t f = 0; f < frames; ++f) {
        float l = 0, r = 0;
        if (s.kind == SimSignal::Kind::constant) {
            l = s.left;
            r = s.right;
        } else if (s.kind == SimSignal::Kind::sine) {
            float v = float(std::sin(p.phase + step * f));
            l = s.left * v;
            r = s.right * v;
        }
        p.block[2 * f] = l;
        p.block[2 * f + 1] = r;
    }
    // Wrapped to one turn so that precision does not fade as cycles add up: from phase 0, 1000 Hz
    // over 72 frames is 1.5 turns, kept as half a turn.
    if (advance && s.kind == SimSignal::Kind::sine) p.phase = std::fmod(p.phase + step * frames, 2 * std::numbers::pi);
}

void renderAll(std::vector<SimProcess>& processes, std::uint32_t frames, bool advance) {
    for (auto& p : processes) render(p, frames, advance);
}

void ensureRendered(std::vector<SimProcess>& processes, std::uint32_t frames) {
    for (auto& p : processes)
        if (p.block.size() != std::size_t(frames) * 2) render(p, frames, false);
}

}  // namespace quavella::SimSignalGenerator
