#pragma once
// A serial work queue on its own thread, like a dispatch queue with a label and
// a quality of service. Work items never run concurrently with each other. The
// thread starts with the first work item, so a queue that a server never uses
// (one that calls IO blocks on threads of its own) costs no thread.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quavella {

enum class QueuePriority {
    normal,
    userInteractive,  // the highest the platform grants: real-time scheduling when permitted
};

class SerialQueue {
public:
    SerialQueue(std::string label, QueuePriority priority);
    ~SerialQueue();  // runs what is queued, then joins the thread (if it ever started)

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    QueuePriority priority() const { return priority_; }
    bool isRealTime() const;  // whether real-time scheduling was granted (false before the first work item)
    bool hasThread() const;   // whether any work was ever queued

    void async(std::function<void()> work);
    // Runs the work on the queue and returns when it is done; inline when called from the queue itself.
    // Allocates nothing: the audio server hands every IO cycle to its queue this way.
    void sync(const std::function<void()>& work);
    bool isCurrent() const { return std::this_thread::get_id() == threadID_.load(std::memory_order_acquire); }

private:
    // One queued item, linked in posting order. Items of sync() live in the caller's frame.
    struct Item {
        const std::function<void()>* work = nullptr;
        std::unique_ptr<std::function<void()>> owned;  // async() work, freed after it ran
        bool done = false;
        Item* next = nullptr;
    };

    void push(Item* item);  // mutex_ held; starts the thread on first use
    void startThread();
    void run();

    std::string label_;
    QueuePriority priority_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;  // a sync() item ran
    Item* head_ = nullptr;
    Item* tail_ = nullptr;
    bool stopping_ = false;
    bool realTime_ = false;
    std::thread thread_;
    std::atomic<std::thread::id> threadID_{};
};

}  // namespace quavella
