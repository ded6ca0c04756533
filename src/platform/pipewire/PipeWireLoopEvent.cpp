/*
 * Runs a stored callback on the loop thread through a PipeWire event source, which the constructor
 * adds and the destructor removes, both under the loop lock.
 */
#include "platform/pipewire/PipeWireLoopEvent.h"

#include "platform/pipewire/PipeWireLoop.h"

#include <pipewire/pipewire.h>

namespace quavella {
namespace {

pw_loop* nativeLoop(PipeWireLoop& loop) { return reinterpret_cast<pw_loop*>(loop.loop()); }

void onSignal(void* data, std::uint64_t) { (*static_cast<std::function<void()>*>(data))(); }

}  // namespace

PipeWireLoopEvent::PipeWireLoopEvent(PipeWireLoop& loop, std::function<void()> run) : loop_(loop), run_(std::move(run)) {
    PipeWireLoop::Lock lock(loop_);
    // The source keeps the address of run_, so this object must stay in place while the source
    // exists.
    source_ = pw_loop_add_event(nativeLoop(loop_), onSignal, &run_);
}

PipeWireLoopEvent::~PipeWireLoopEvent() {
    PipeWireLoop::Lock lock(loop_);
    pw_loop_destroy_source(nativeLoop(loop_), static_cast<spa_source*>(source_));
}

void PipeWireLoopEvent::signal() {
    loop_.assertLocked();
    pw_loop_signal_event(nativeLoop(loop_), static_cast<spa_source*>(source_));
}

}  // namespace quavella
