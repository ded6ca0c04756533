#pragma once
// A StatusNotifierItem's tooltip as the item sends it, (sa(iiay)ss): an icon (by name or as pixmaps),
// a title and a description.

#include "ui/tray/StatusNotifierPixmap.h"

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

namespace quavella {

struct StatusNotifierToolTip {
    QString iconName;
    QList<StatusNotifierPixmap> iconPixmap;
    QString title;
    QString description;

    bool operator==(const StatusNotifierToolTip&) const = default;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

}  // namespace quavella

Q_DECLARE_METATYPE(quavella::StatusNotifierToolTip)
