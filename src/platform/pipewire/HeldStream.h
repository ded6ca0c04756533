#pragma once
// A stream in one of the routes' helper sinks, and where it was going before any route took it.

#include "audio/AudioTypes.h"
#include "platform/pipewire/PipeWireGraph.h"

#include <cstdint>
#include <optional>

namespace quavella {

struct HeldStream {
    std::uint32_t globalID = 0;
    AudioObjectID objectID = 0;  // its node's, to tell a reused global ID
    std::optional<PipeWireMetadataEntry> previousTarget;
    AudioObjectID tap = 0;     // whose helper it is in
    bool provisional = false;  // taken in on trust
    std::uint64_t since = 0;   // the listing it was taken in after
};

}  // namespace quavella
