#pragma once
// One object of PipeWire's registry, as the graph mirrors it.

#include "audio/AudioTypes.h"
#include "platform/pipewire/PipeWireKind.h"
#include "platform/pipewire/PipeWireProperties.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quavella {

struct PipeWireGlobal {
    std::uint32_t globalID = 0;  // the registry's ID, which the server reuses
    PipeWireKind kind = PipeWireKind::other;
    AudioObjectID objectID = 0;  // nodes only: ours, never reused; 0 for other kinds
    PipeWireProperties props;    // the registry's properties, updated by every info event
    std::string state;           // nodes: "running", "idle", "suspended", ... once known
    bool described = false;      // an info event has brought its full properties
    std::chrono::steady_clock::time_point appeared{};  // when the registry announced it, if after we connected

    const std::string* prop(std::string_view key) const;
    std::optional<std::int64_t> number(std::string_view key) const;
};

}  // namespace quavella
