#pragma once
// Where a route leaves what its IO callback reaches (the gain and mode cells, the queue) when the server would
// confirm neither that the IO proc stopped nor that it is gone: the callback may still run, so none of it is
// freed. Kept for the rest of the process, never destroyed, not even at exit: a bounded leak (two cells and an
// idle queue thread per refused teardown) instead of a use after free.

#include "audio/SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace quavella::RouteParking {

struct CallbackReach {
    std::unique_ptr<std::atomic<float>> gain;
    std::unique_ptr<std::atomic<std::int32_t>> mode;
    std::unique_ptr<SerialQueue> queue;
};

void park(CallbackReach reach);

}  // namespace quavella::RouteParking
