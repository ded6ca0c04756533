#pragma once
// The kinds of registry object the PipeWire backend mirrors.

namespace quavella {

enum class PipeWireKind { node, port, client, link, metadata, other };

}  // namespace quavella
