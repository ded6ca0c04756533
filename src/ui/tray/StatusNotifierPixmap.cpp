/*
 * Draws an icon at the requested square sizes and turns each drawing into the width, height and
 * bytes that cross D-Bus. The two stream operators must name the fields in the same order, since
 * that order is the wire layout.
 */
#include "ui/tray/StatusNotifierPixmap.h"

#include <QImage>
#include <QPixmap>

namespace quavella {

QList<StatusNotifierPixmap> StatusNotifierPixmap::fromIcon(const QIcon& icon, std::initializer_list<int> sizes) {
    QList<StatusNotifierPixmap> pixmaps;
    for (int size : sizes) {
        // Device pixels, whatever the screen's scale: the host scales what it shows.
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon may come back smaller than asked, or not at all; such a size is skipped, so the
        // list can be shorter than sizes, or empty.
        if (image.isNull() || image.width() != size || image.height() != size) continue;
        StatusNotifierPixmap pixmap{size, size, {}};
        pixmap.argb.reserve(size * size * 4);
        for (int y = 0; y < size; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = line[x];
                // Appending byte by byte gives A, R, G, B on any machine, whatever its byte order.
                // A size of 22 makes 22 * 22 * 4 = 1936 bytes.
                pixmap.argb.append(static_cast<char>(qAlpha(pixel)));
                pixmap.argb.append(static_cast<char>(qRed(pixel)));
                pixmap.argb.append(static_cast<char>(qGreen(pixel)));
                pixmap.argb.append(static_cast<char>(qBlue(pixel)));
            }
        }
        pixmaps.append(std::move(pixmap));
    }
    return pixmaps;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

}  // namespace quavella
