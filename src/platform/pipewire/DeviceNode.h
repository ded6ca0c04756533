#pragma once
// A device's filter node, shared by every route to that device: its outputs, one per playback port of the
// device, are linked to the device; each route adds its own inputs. It goes with the last route that uses it.

#include "audio/AudioTypes.h"
#include "platform/pipewire/PipeWireObject.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quavella {

struct DeviceNode {
    AudioObjectID device = 0;
    std::uint32_t deviceNode = 0;  // the device's global ID
    std::string name;
    std::vector<std::uint32_t> targets;  // the device's playback ports
    std::uint32_t nextGroup = 0;         // numbers the routes' port names
    bool linked = false;
    std::chrono::steady_clock::time_point linkedAt{};
    bool closing = false;  // its links are going; the filter follows once the server has taken them away
    int closingSequence = -1;
    // Declared last, destroyed first: the links, then the filter.
    PipeWireObject filter;
    std::vector<PipeWireObject> links;
};

}  // namespace quavella
