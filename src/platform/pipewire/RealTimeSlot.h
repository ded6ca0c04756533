#pragma once
// A pointer that a real-time thread uses for the length of one cycle, and that another thread can clear or
// replace with the guarantee that, once clear() or replace() returns, no cycle uses the old value any more. The real-time side
// takes no lock and makes no system call: two atomic stores and one load per cycle.

#include <atomic>
#include <thread>

namespace quavella {

template <class T>
class RealTimeSlot {
public:
    // Real-time side: runs use(value) when a value is set, otherwise idle(). Never concurrently with itself.
    template <class Use, class Idle>
    void visit(Use&& use, Idle&& idle) noexcept {
        // seq_cst on both sides: either this cycle sees the cleared slot, or clear() sees it busy.
        busy_.store(true, std::memory_order_seq_cst);
        if (T* value = value_.load(std::memory_order_seq_cst)) use(*value);
        else idle();
        busy_.store(false, std::memory_order_release);
    }

    void set(T* value) { value_.store(value, std::memory_order_seq_cst); }
    bool isSet() const { return value_.load(std::memory_order_seq_cst) != nullptr; }

    // Both wait for a cycle in progress to end (a cycle is microseconds long).
    void clear() { replace(nullptr); }
    void replace(T* value) {
        value_.store(value, std::memory_order_seq_cst);
        while (busy_.load(std::memory_order_seq_cst)) std::this_thread::yield();
    }

private:
    std::atomic<T*> value_{nullptr};
    std::atomic<bool> busy_{false};
};

}  // namespace quavella
