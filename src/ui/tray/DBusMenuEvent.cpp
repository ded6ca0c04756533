/*
 * Writes and reads a menu event as one D-Bus structure; both operators must keep the same field
 * order, since QtDBus derives the signature from what is written.
 */
#include "ui/tray/DBusMenuEvent.h"

namespace quavella {

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event) {
    argument.beginStructure();
    argument << event.id << event.eventID << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventID >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

}  // namespace quavella
