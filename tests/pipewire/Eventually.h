#pragma once
// Polls until a condition holds, for tests that wait on other processes. The default wait is generous: it
// only ever runs out when something is wrong, and a sanitizer build on a loaded two-core machine is slow.

#include <chrono>
#include <functional>
#include <thread>

namespace quavella::testing {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace quavella::testing
