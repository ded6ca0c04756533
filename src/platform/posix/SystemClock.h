/*
 * Supplies the current wall time from the system clock, which may jump when adjusted.
 */
#pragma once

#include "model/WallClock.h"

namespace quavella {

class SystemClock final : public WallClock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace quavella
