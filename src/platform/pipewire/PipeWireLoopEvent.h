#pragma once
// A callback that PipeWire's loop thread runs on its next turn once signalled, once however often it was
// signalled meanwhile: for work that must not run inside the event that asked for it.

#include <functional>

namespace quavella {

class PipeWireLoop;

class PipeWireLoopEvent {
public:
    PipeWireLoopEvent(PipeWireLoop& loop, std::function<void()> run);
    ~PipeWireLoopEvent();  // takes the lock
    PipeWireLoopEvent(const PipeWireLoopEvent&) = delete;
    PipeWireLoopEvent& operator=(const PipeWireLoopEvent&) = delete;

    // From the loop thread, or with the lock held.
    void signal();

private:
    PipeWireLoop& loop_;
    std::function<void()> run_;
    void* source_ = nullptr;  // the loop's event source
};

}  // namespace quavella
