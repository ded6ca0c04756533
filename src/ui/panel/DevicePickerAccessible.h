#pragma once
// What assistive technology sees of a DevicePicker: a combo box named by its accessible name ("Music
// output"), whose value is the chosen entry, described by the entry's tooltip where that says more
// (which device "Disconnected device" is), and whose list holds the entries. (Qt's own combo box
// interface names a combo box after its current entry on Linux, which would leave the app unsaid.)

#include <QAccessibleWidget>

namespace quavella {

class DevicePicker;

class DevicePickerAccessible : public QAccessibleWidget {
public:
    explicit DevicePickerAccessible(DevicePicker* picker);

    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    DevicePicker* picker() const;
};

}  // namespace quavella
