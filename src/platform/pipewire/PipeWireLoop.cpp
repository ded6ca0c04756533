/*
 * Runs a PipeWire thread loop with a context on it and wraps its lock, signal and timed wait. The
 * thread starts last and stops first, so the context is made and destroyed while it is not
 * running. Debug builds also record which thread holds the lock and how deeply, for
 * assertLocked().
 */
#include "platform/pipewire/PipeWireLoop.h"

#include <pipewire/pipewire.h>

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>
#include <utility>

namespace quavella {
namespace {

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

struct PipeWireLoop::Native {
    pw_thread_loop* threadLoop = nullptr;
    pw_context* context = nullptr;
#ifndef NDEBUG
    // Who holds the lock, for assertLocked(): written only by the holder, with the lock held.
    std::atomic<std::thread::id> holder{};
    int depth = 0;
#endif
};

PipeWireLoop::PipeWireLoop() : native_(std::make_unique<Native>()) {
    initialiseOnce();
    Native& n = *native_;
    n.threadLoop = pw_thread_loop_new("quavella-pipewire", nullptr);
    n.context = pw_context_new(pw_thread_loop_get_loop(n.threadLoop),
                               pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    pw_thread_loop_start(n.threadLoop);
}

// Stopping waits for the thread to end, so it must not be done with the lock held. The loop goes
// last because the context was made on it.
PipeWireLoop::~PipeWireLoop() {
    pw_thread_loop_stop(native_->threadLoop);
    pw_context_destroy(native_->context);
    pw_thread_loop_destroy(native_->threadLoop);
}

void PipeWireLoop::lock() {
    pw_thread_loop_lock(native_->threadLoop);
#ifndef NDEBUG
    // The lock is recursive, so only the outermost call records the holder.
    if (native_->depth++ == 0) native_->holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
}

void PipeWireLoop::unlock() {
#ifndef NDEBUG
    assert(native_->depth > 0 && native_->holder.load(std::memory_order_relaxed) == std::this_thread::get_id());
    // Cleared while the lock is still held; afterwards it could wipe out the next holder's entry.
    if (--native_->depth == 0) native_->holder.store(std::thread::id(), std::memory_order_relaxed);
#endif
    pw_thread_loop_unlock(native_->threadLoop);
}

void PipeWireLoop::signal() { pw_thread_loop_signal(native_->threadLoop, false); }

// The deadline is fixed once, so wake-ups that leave done() false do not extend it: woken after
// 200 of 500 ms, it waits at most 300 more.
bool PipeWireLoop::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    Native& n = *native_;
    assertLocked();
    timespec deadline{};
    pw_thread_loop_get_time(n.threadLoop, &deadline, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
    while (!done()) {
#ifndef NDEBUG
        // The wait lets go of the lock, and others take it meanwhile; it is this thread's again when the wait ends.
        const int depth = std::exchange(n.depth, 0);
        n.holder.store(std::thread::id(), std::memory_order_relaxed);
#endif
        const int timedOut = pw_thread_loop_timed_wait_full(n.threadLoop, &deadline);
#ifndef NDEBUG
        n.depth = depth;
        n.holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
        // The condition may have come true just as the time ran out, so it is asked once more.
        if (timedOut != 0) return done();
    }
    return true;
}

#ifndef NDEBUG
void PipeWireLoop::assertLocked() const {
    // The loop's own thread holds the lock while it runs callbacks without going through lock(),
    // so it is recognised separately.
    assert(pw_thread_loop_in_thread(native_->threadLoop) ||
           native_->holder.load(std::memory_order_relaxed) == std::this_thread::get_id());
}
#endif

PipeWireLoopHandle* PipeWireLoop::loop() const {
    return reinterpret_cast<PipeWireLoopHandle*>(pw_thread_loop_get_loop(native_->threadLoop));
}

PipeWireContextHandle* PipeWireLoop::context() const { return reinterpret_cast<PipeWireContextHandle*>(native_->context); }

}  // namespace quavella
