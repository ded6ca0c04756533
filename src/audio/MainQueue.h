#pragma once
// The main thread's work queue: posted work runs later, in posting order, on the main thread.

#include <functional>

namespace quavella {

class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
};

}  // namespace quavella
