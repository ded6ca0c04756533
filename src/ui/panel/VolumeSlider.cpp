#include "ui/panel/VolumeSlider.h"

#include "ui/panel/Contrast.h"
#include "ui/panel/FocusFrame.h"

#include <QPainter>
#include <QStyleOptionSlider>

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

VolumeSlider::Colours VolumeSlider::colours(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    const QColor filled = Contrast::atLeast(palette.color(QPalette::Highlight), window, kContrast);
    const QColor empty = Contrast::atLeast(palette.color(QPalette::Mid), window, kContrast);
    return {filled, empty, palette.color(QPalette::Button), empty};
}

void VolumeSlider::paintEvent(QPaintEvent*) {
    // Drawn here rather than by the style, whose groove and knob can all but vanish on a dark panel;
    // the places are the style's, so that clicks and drags land where they always did.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const Colours colours = VolumeSlider::colours(palette());

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal middle = handle.top() + handle.height() / 2.0;
    const QRectF track(groove.left() + 1.0, middle - kGrooveHeight / 2.0, groove.width() - 2.0, kGrooveHeight);
    const qreal knobX = handle.left() + handle.width() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.empty);
    painter.drawRoundedRect(track, kGrooveHeight / 2.0, kGrooveHeight / 2.0);
    painter.setBrush(colours.filled);
    painter.drawRoundedRect(QRectF(track.left(), track.top(), std::max(0.0, knobX - track.left()), track.height()),
                            kGrooveHeight / 2.0, kGrooveHeight / 2.0);

    const qreal side = std::min(handle.width(), handle.height()) - 1.0;
    const QRectF knob(knobX - side / 2.0, middle - side / 2.0, side, side);
    painter.setPen(QPen(colours.knobEdge, kKnobEdge));
    painter.setBrush(colours.knob);
    painter.drawEllipse(knob.adjusted(kKnobEdge / 2, kKnobEdge / 2, -kKnobEdge / 2, -kKnobEdge / 2));

    if (FocusFrame::shown(this)) FocusFrame::draw(painter, rect(), FocusFrame::colour(palette()), 4.0);
}

int VolumeSlider::released(int position) { return std::abs(position - kScale) <= kDetent ? kScale : position; }

}  // namespace quavella
