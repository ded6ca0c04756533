#pragma once
// A graph cycle as a filter node saw it: when it began (the monotonic clock) and how long cycles last.

#include <chrono>

namespace quavella {

struct GraphCycle {
    std::chrono::nanoseconds start;
    std::chrono::nanoseconds length;
};

}  // namespace quavella
