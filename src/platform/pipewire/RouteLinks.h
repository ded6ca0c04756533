#pragma once
// The links a route makes (helper to filter node, filter node to device): passive, so that they carry audio
// while the app plays and let the device suspend when it does not; and gone with the utility.

#include "platform/pipewire/PipeWireGraph.h"

namespace quavella {

inline const PipeWireProperties kRouteLinkProps = {{"link.passive", "true"}, {"object.linger", "false"}};

}  // namespace quavella
