#include "audio/SerialQueue.h"

#include <pthread.h>
#include <sched.h>

namespace quavella {

SerialQueue::SerialQueue(std::string label, QueuePriority priority)
    : label_(std::move(label)), priority_(priority) {}

void SerialQueue::startThread() {
    thread_ = std::thread([this] { run(); });
    threadID_.store(thread_.get_id(), std::memory_order_release);
    // Thread names are limited to 15 characters; keep the label's tail, which is the distinctive part.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
    if (priority_ == QueuePriority::userInteractive) {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
        // Not permitted without the right privileges: then the queue stays at normal priority.
        realTime_ = pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param) == 0;
    }
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool SerialQueue::isRealTime() const {
    std::lock_guard lock(mutex_);
    return realTime_;
}

bool SerialQueue::hasThread() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void SerialQueue::push(Item* item) {
    if (!thread_.joinable()) startThread();  // the new thread waits for the mutex we hold
    if (tail_) tail_->next = item;
    else head_ = item;
    tail_ = item;
}

void SerialQueue::async(std::function<void()> work) {
    auto item = std::make_unique<Item>();
    item->owned = std::make_unique<std::function<void()>>(std::move(work));
    item->work = item->owned.get();
    {
        std::lock_guard lock(mutex_);
        push(item.get());
        item.release();  // the queue thread frees it after it ran
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    Item item;
    item.work = &work;
    std::unique_lock lock(mutex_);
    push(&item);
    wake_.notify_one();
    finished_.wait(lock, [&] { return item.done; });
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || head_; });
        if (!head_) return;  // stopping, and everything queued has run
        Item* item = head_;
        head_ = item->next;
        if (!head_) tail_ = nullptr;
        lock.unlock();
        (*item->work)();
        lock.lock();
        if (item->owned) {
            lock.unlock();
            delete item;  // async work is freed outside the lock, as its captures may be large
            lock.lock();
        } else {
            item->done = true;
            finished_.notify_all();
        }
    }
}

}  // namespace quavella
