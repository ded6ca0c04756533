#pragma once
// One size of a StatusNotifierItem icon as the item sends it, (iiay): width, height and the pixels as
// ARGB32 in network byte order, row by row.

#include <QDBusArgument>
#include <QIcon>
#include <QList>
#include <QMetaType>

#include <initializer_list>

namespace quavella {

struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;

    // The icon drawn at each of the square sizes, in pixels; sizes the icon cannot draw are left out.
    static QList<StatusNotifierPixmap> fromIcon(const QIcon& icon, std::initializer_list<int> sizes);

    bool operator==(const StatusNotifierPixmap&) const = default;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);

}  // namespace quavella

Q_DECLARE_METATYPE(quavella::StatusNotifierPixmap)
