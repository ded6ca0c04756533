#pragma once
// How the PipeWire server is doing, for whoever tells the user.

namespace quavella {

enum class PipeWireStatus { running, notResponding, unreachable };

}  // namespace quavella
