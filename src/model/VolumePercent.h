#pragma once
// The percentage a volume is shown as: the volume times 100 in single precision, halves rounded away from
// zero, as a 64-bit integer. Only a hand-edited store holds a volume whose percentage is not finite or does
// not fit; those are told apart so that every view can show something a person can read.

#include <cstdint>

namespace quavella {

struct VolumePercent {
    enum class Kind { number, above, below, notFinite };
    Kind kind = Kind::number;
    std::int64_t value = 0;  // the percentage when kind is number

    static VolumePercent of(float volume);
    // A readable bound for the percentages beyond a 64-bit integer (">9999%").
    static constexpr int kShownBound = 9999;
};

}  // namespace quavella
