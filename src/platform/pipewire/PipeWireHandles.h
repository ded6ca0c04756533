#pragma once
// PipeWire's own objects as the backend's parts hand them to each other: opaque, so that PipeWire's types stay
// in the .cpp files that use them. Each handle is the PipeWire object named beside it; a .cpp file that includes
// PipeWire's headers turns it back with reinterpret_cast, and nothing else ever looks inside.

namespace quavella {

struct PipeWireLoopHandle;     // pw_loop: the thread loop's loop, where sources (timers, events) live
struct PipeWireContextHandle;  // pw_context
struct PipeWireCoreHandle;     // pw_core: one connection to the server

}  // namespace quavella
