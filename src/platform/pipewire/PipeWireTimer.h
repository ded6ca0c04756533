#pragma once
// A one-shot timer on PipeWire's loop thread; arming it again moves it. It fires with the loop lock held.

#include <chrono>
#include <functional>

namespace quavella {

class PipeWireLoop;

class PipeWireTimer {
public:
    PipeWireTimer(PipeWireLoop& loop, std::function<void()> fire);
    ~PipeWireTimer();  // takes the lock
    PipeWireTimer(const PipeWireTimer&) = delete;
    PipeWireTimer& operator=(const PipeWireTimer&) = delete;

    // With the lock held. A delay of zero fires on the loop's next turn.
    void arm(std::chrono::nanoseconds delay);

private:
    PipeWireLoop& loop_;
    std::function<void()> fire_;
    void* source_ = nullptr;  // the loop's timer source
};

}  // namespace quavella
