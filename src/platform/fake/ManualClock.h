#pragma once

#include "model/WallClock.h"

namespace quavella {

// A wall clock that moves only when told.
class ManualClock final : public WallClock {
public:
    explicit ManualClock(WallTime start = WallTime(std::chrono::seconds(1'800'000'000))) : now_(start) {}
    WallTime now() const override { return now_; }
    void set(WallTime t) { now_ = t; }
    void advance(std::chrono::duration<double> d) {
        now_ += std::chrono::duration_cast<WallTime::duration>(d);
    }

private:
    WallTime now_;
};

}  // namespace quavella
