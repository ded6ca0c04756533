#pragma once
// One exported menu item's properties as com.canonical.dbusmenu sends them in GetGroupProperties,
// (ia{sv}).

#include <QDBusArgument>
#include <QMetaType>
#include <QVariantMap>

namespace quavella {

struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item);

}  // namespace quavella

Q_DECLARE_METATYPE(quavella::DBusMenuItem)
