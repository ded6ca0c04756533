#include "model/VolumePercent.h"

#include <cmath>

namespace quavella {

VolumePercent VolumePercent::of(float volume) {
    if (!std::isfinite(volume)) return {Kind::notFinite};
    const float rounded = std::round(volume * 100.0f);  // halves away from zero, in single precision
    if (!std::isfinite(rounded) || rounded >= 0x1p63f) return {Kind::above};
    if (rounded < -0x1p63f) return {Kind::below};
    return {Kind::number, static_cast<std::int64_t>(rounded)};
}

}  // namespace quavella
