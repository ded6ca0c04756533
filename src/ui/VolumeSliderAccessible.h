#pragma once
// What assistive technology sees of a VolumeSlider: a slider named after its app ("Music volume") whose
// value is the volume in percent, 0 to 150, rather than the knob's internal position.

#include <QAccessibleWidget>

namespace quavella {

class VolumeSlider;

class VolumeSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit VolumeSliderAccessible(VolumeSlider* slider);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    VolumeSlider* slider() const;
};

}  // namespace quavella
