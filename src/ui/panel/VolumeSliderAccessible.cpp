/*
 * Translates between the slider's knob positions and whole percent for assistive technology, in
 * both directions. Qt reaches the numeric methods through interface_cast, and text builds its
 * strings from those same methods, so the words and the numbers agree. The value and its range are
 * read from the slider on each call, with no copy to keep in step.
 */
#include "ui/panel/VolumeSliderAccessible.h"

#include "ui/panel/AppRow.h"
#include "ui/panel/VolumeSlider.h"

#include <cmath>

namespace quavella {

namespace {
constexpr int kPositionsPerPercent = VolumeSlider::kScale / 100;
}

VolumeSliderAccessible::VolumeSliderAccessible(VolumeSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

VolumeSlider* VolumeSliderAccessible::slider() const { return static_cast<VolumeSlider*>(widget()); }

void* VolumeSliderAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast matters: with two base classes the value interface sits at its own address, which a
    // void pointer to the whole object would miss.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString VolumeSliderAccessible::text(QAccessible::Text type) const {
    // Read as the row's percentage reads, in the same language.
    if (type == QAccessible::Value) return AppRow::tr("%1%").arg(currentValue().toInt());
    // Screen readers that take the number, not the text, hear "100": the description gives its unit.
    if (type == QAccessible::Description) {
        return tr("Volume in percent, %1 to %2").arg(minimumValue().toInt()).arg(maximumValue().toInt());
    }
    return QAccessibleWidget::text(type);
}

QVariant VolumeSliderAccessible::currentValue() const {
    // Rounded to the nearest percent: position 4567 reads as 46.
    return static_cast<int>(std::lround(static_cast<double>(slider()->value()) / kPositionsPerPercent));
}

void VolumeSliderAccessible::setCurrentValue(const QVariant& value) {
    // Fractions of a percent survive, as 33.3 becomes position 3330; QSlider bounds anything
    // outside its range.
    slider()->setValue(static_cast<int>(std::lround(value.toDouble() * kPositionsPerPercent)));
}

QVariant VolumeSliderAccessible::maximumValue() const { return slider()->maximum() / kPositionsPerPercent; }
QVariant VolumeSliderAccessible::minimumValue() const { return slider()->minimum() / kPositionsPerPercent; }
QVariant VolumeSliderAccessible::minimumStepSize() const { return 1; }

}  // namespace quavella
