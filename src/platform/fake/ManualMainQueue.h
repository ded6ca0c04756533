#pragma once
// A main queue that runs nothing until drained, so tests decide when posted work runs.

#include "audio/MainQueue.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quavella {

class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;
    // Runs posted work, including work posted meanwhile, until none is left; returns how many ran.
    std::size_t drain();
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;  // the server may post from IO threads
    std::deque<std::function<void()>> work_;
};

}  // namespace quavella
