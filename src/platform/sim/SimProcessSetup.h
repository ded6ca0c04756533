#pragma once
// An audio process to start in the simulated server.

#include "audio/AudioTypes.h"
#include "platform/sim/SimSignal.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quavella {

struct SimProcessSetup {
    AudioObjectID id = 0;  // 0: the server assigns one
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    bool playing = false;  // running output
    SimSignal signal;
};

}  // namespace quavella
