#include "ui/VolumeSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quavella {

VolumeSlider::VolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, static_cast<int>(kMaxVolume * kScale));
    setSingleStep(kScale / 100);
    setPageStep(kScale / 10);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QSlider::sliderReleased, this, [this] { setValue(released(value())); });
}

int VolumeSlider::position(float volume) {
    if (std::isnan(volume)) return 0;
    const double clamped = std::clamp(static_cast<double>(volume), 0.0, kMaxVolume);
    return static_cast<int>(std::lround(clamped * kScale));
}

int VolumeSlider::released(int position) { return std::abs(position - kScale) <= kDetent ? kScale : position; }

}  // namespace quavella
