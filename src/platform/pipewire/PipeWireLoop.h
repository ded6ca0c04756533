#pragma once
// PipeWire's thread loop ("quavella-pipewire") and the context the connection is made in. The loop thread runs
// every event, timer and callback of the backend with the loop lock held; any other thread takes the lock (Lock)
// before it touches what the loop thread owns. Debug builds check that with assertLocked() wherever the lock is
// needed; release builds check nothing.

#include "platform/pipewire/PipeWireHandles.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quavella {

class PipeWireLoop {
public:
    // Starts the loop thread. The context asks for real-time scheduling of PipeWire's data thread, where the
    // routes' filters run, where the system permits it.
    PipeWireLoop();
    // Stops the thread; whatever lived on the loop must be gone by then.
    ~PipeWireLoop();
    PipeWireLoop(const PipeWireLoop&) = delete;
    PipeWireLoop& operator=(const PipeWireLoop&) = delete;

    // Holds the loop lock (recursively) for its lifetime.
    class Lock {
    public:
        explicit Lock(PipeWireLoop& loop) : loop_(loop) { loop_.lock(); }
        ~Lock() { loop_.unlock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PipeWireLoop& loop_;
    };
    void lock();
    void unlock();

    // Wakes every waitUntil(), which then checks its condition again.
    void signal();
    // Waits, the lock released meanwhile, until done() holds or the timeout passes; returns done().
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // That the calling thread holds the loop lock or is the loop thread (which holds it while it runs the
    // backend's callbacks).
#ifdef NDEBUG
    void assertLocked() const {}
#else
    void assertLocked() const;
#endif

    PipeWireLoopHandle* loop() const;
    PipeWireContextHandle* context() const;

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace quavella
