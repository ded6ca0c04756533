#pragma once
// One event of com.canonical.dbusmenu's EventGroup, (isvu): the item, what happened ("clicked",
// "hovered", ...), its data and the time of the user's action.

#include <QDBusArgument>
#include <QDBusVariant>
#include <QMetaType>
#include <QString>

namespace quavella {

struct DBusMenuEvent {
    int id = 0;
    QString eventID;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

}  // namespace quavella

Q_DECLARE_METATYPE(quavella::DBusMenuEvent)
