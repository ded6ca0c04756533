/*
 * Registers a factory with Qt that picks the accessible interface for the panel's widgets by class
 * name. Objects it does not recognise get nullptr, which leaves them to other factories and Qt's
 * defaults.
 */
#include "ui/panel/Accessibility.h"

#include "ui/panel/AppRow.h"
#include "ui/panel/ApplicationAccessible.h"
#include "ui/panel/AppRowAccessible.h"
#include "ui/panel/DevicePicker.h"
#include "ui/panel/DevicePickerAccessible.h"
#include "ui/panel/SegmentedControl.h"
#include "ui/panel/VolumeSlider.h"
#include "ui/panel/VolumeSliderAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>

namespace quavella::Accessibility {

namespace {

// Qt asks with the object's own class name first and then with those of its base classes. A
// matching name therefore means that the object is of that class or derived from it, which is what
// the static_casts rely on.
QAccessibleInterface* create(const QString& className, QObject* object) {
    if (object == qApp && className == QLatin1String(QApplication::staticMetaObject.className())) {
        return new ApplicationAccessible;
    }
    if (className == QLatin1String(VolumeSlider::staticMetaObject.className())) {
        return new VolumeSliderAccessible(static_cast<VolumeSlider*>(object));
    }
    if (className == QLatin1String(DevicePicker::staticMetaObject.className())) {
        return new DevicePickerAccessible(static_cast<DevicePicker*>(object));
    }
    if (className == QLatin1String(AppRow::staticMetaObject.className())) {
        return new AppRowAccessible(static_cast<AppRow*>(object));
    }
    if (className == QLatin1String(SegmentedControl::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    }
    return nullptr;
}

}  // namespace

void install() {
    // A local static is initialised once, so the lambda runs on the first call only.
    static const bool installed = [] {
        QAccessible::installFactory(create);
        return true;
    }();
    (void)installed;
}

}  // namespace quavella::Accessibility
