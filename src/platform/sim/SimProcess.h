#pragma once
// An audio process of the simulated server, with the signal it plays and this cycle's block of it.

#include "audio/AudioTypes.h"
#include "platform/sim/SimSignal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quavella {

struct SimProcess {
    AudioObjectID id = 0;
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    bool playing = false;
    SimSignal signal;
    double phase = 0;          // radians, carried from cycle to cycle
    std::vector<float> block;  // this cycle's signal, L R interleaved
};

}  // namespace quavella
