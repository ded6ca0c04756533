/*
 * Writes and reads the tooltip as one D-Bus structure; both operators must keep the same field
 * order, and the pixmap list goes through StatusNotifierPixmap's own operators, element by
 * element.
 */
#include "ui/tray/StatusNotifierToolTip.h"

namespace quavella {

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.iconPixmap << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.iconPixmap >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

}  // namespace quavella
