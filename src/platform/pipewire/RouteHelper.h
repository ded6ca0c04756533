#pragma once
// A route's helper sink, which its app's streams play into ("Quavella: <App>" among the desktop's outputs). A
// route built in the same turn for the same app on the same device shares it with the route that went.

#include "platform/pipewire/PipeWireObject.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quavella {

struct RouteHelper {
    std::string name;  // node.name
    PipeWireObject sink;
    std::optional<std::uint32_t> node;  // its global ID, once it has its ports
};

}  // namespace quavella
