#pragma once
// What assistive technology sees of a VolumeSlider: a slider named after its app ("Music volume") whose
// value is the volume in percent, 0 to 150, rather than the knob's internal position; its value text
// is the percentage ("100%"), and its description says the unit for readers that speak the number.

#include <QAccessibleWidget>
#include <QCoreApplication>

namespace quavella {

class VolumeSlider;

class VolumeSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
    Q_DECLARE_TR_FUNCTIONS(VolumeSliderAccessible)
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
