#pragma once
// One node of an exported menu's layout as com.canonical.dbusmenu sends it, (ia{sv}av): the item's id,
// its properties, and its children, each wrapped in a variant.

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QVariantMap>

namespace quavella {

struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);

}  // namespace quavella

Q_DECLARE_METATYPE(quavella::DBusMenuLayoutItem)
