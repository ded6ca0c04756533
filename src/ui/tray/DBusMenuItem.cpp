/*
 * Writes and reads an item's id and properties as one D-Bus structure; reading must follow the
 * order of writing, or the fields no longer match.
 */
#include "ui/tray/DBusMenuItem.h"

namespace quavella {

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

}  // namespace quavella
