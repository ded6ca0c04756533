/*
 * Holds posted work under a mutex and runs it, oldest first, on the thread that calls drain.
 */
#include "platform/fake/ManualMainQueue.h"

namespace quavella {

void ManualMainQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
}

std::size_t ManualMainQueue::drain() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) return ran;
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Runs with the mutex released, because the work may post more, which takes the same
        // non-recursive lock.
        next();
        ++ran;
    }
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return work_.size();
}

}  // namespace quavella
