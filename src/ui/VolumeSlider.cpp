#include "ui/VolumeSlider.h"

#include "ui/FocusFrame.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace quavella {

VolumeSlider::VolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, static_cast<int>(kMaxVolume * kScale));
    setSingleStep(kScale / 100);
    setPageStep(kScale / 10);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(22);  // room for the focus frame around the knob, as tall as the row's buttons
    // Only a drag lands on the detent: a knob pressed and let go without moving keeps its value, whatever set it.
    connect(this, &QSlider::sliderPressed, this, [this] { dragged_ = false; });
    connect(this, &QSlider::sliderMoved, this, [this] { dragged_ = true; });
    connect(this, &QSlider::sliderReleased, this, [this] {
        if (std::exchange(dragged_, false)) setValue(released(value()));
    });
}

int VolumeSlider::position(float volume) {
    if (std::isnan(volume)) return 0;
    const double clamped = std::clamp(static_cast<double>(volume), 0.0, kMaxVolume);
    return static_cast<int>(std::lround(clamped * kScale));
}

void VolumeSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (!FocusFrame::shown(this)) return;
    QPainter painter(this);
    FocusFrame::draw(painter, rect(), FocusFrame::colour(palette()), 4.0);
}

int VolumeSlider::released(int position) { return std::abs(position - kScale) <= kDetent ? kScale : position; }

}  // namespace quavella
