#pragma once

#include "audio/AudioTypes.h"

#include <optional>
#include <string>

namespace quavella {

// One process object of the audio server: a client process with audio input or output.
struct AudioProcess {
    AudioObjectID objectID = 0;
    std::int32_t pid = -1;                 // -1 when unreadable
    std::optional<std::string> bundleID;   // none when unreadable
    bool isRunningOutput = false;
};

}  // namespace quavella
