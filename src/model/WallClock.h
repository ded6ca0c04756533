/*
 * Puts the current time behind an interface, so that another clock can take its place.
 */
#pragma once

#include <chrono>

namespace quavella {

using WallTime = std::chrono::system_clock::time_point;

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual WallTime now() const = 0;
};

}  // namespace quavella
