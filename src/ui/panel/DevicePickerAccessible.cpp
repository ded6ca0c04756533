/*
 * Answers accessibility queries straight from the picker and stores nothing itself, so name, value
 * and open state are current at each call. The list view is the single child, whether the list is
 * open or closed. The two actions added here both open the list, and other actions go to the base
 * class.
 */
#include "ui/panel/DevicePickerAccessible.h"

#include "ui/panel/DevicePicker.h"

#include <QAbstractItemView>

namespace quavella {

DevicePickerAccessible::DevicePickerAccessible(DevicePicker* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

DevicePicker* DevicePickerAccessible::picker() const { return static_cast<DevicePicker*>(widget()); }

QString DevicePickerAccessible::text(QAccessible::Text type) const {
    switch (type) {
    case QAccessible::Name:
        return picker()->accessibleName().isEmpty() ? picker()->currentText() : picker()->accessibleName();
    case QAccessible::Value:
        return picker()->currentText();
    case QAccessible::Description: {
        // What the tooltip adds to the entry ("USB Headset (not connected)" for "Disconnected device").
        const QString more = picker()->currentToolTip();
        // currentToolTip() falls back to the entry's text when the entry has no tooltip of its
        // own, so equal strings mean there is nothing to add.
        return more == picker()->currentText() ? QAccessibleWidget::text(type) : more;
    }
    default:
        return QAccessibleWidget::text(type);
    }
}

QAccessible::State DevicePickerAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.hasPopup = true;
    state.expandable = true;
    state.expanded = picker()->view()->isVisible();
    state.collapsed = !state.expanded;
    return state;
}

int DevicePickerAccessible::childCount() const { return 1; }

QAccessibleInterface* DevicePickerAccessible::child(int index) const {
    return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
}

int DevicePickerAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Entries of the list are not direct children of the picker, so they give -1.
    return child && child->object() == picker()->view() ? 0 : -1;
}

QStringList DevicePickerAccessible::actionNames() const {
    // Each name added here needs its branch in doAction().
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void DevicePickerAccessible::doAction(const QString& action) {
    if (action == showMenuAction() || action == pressAction()) {
        picker()->showPopup();
        return;
    }
    QAccessibleWidget::doAction(action);
}

}  // namespace quavella
