/*
 * Turns an icon source into a pixmap by one of two routes: an absolute path is read and decoded by
 * fromFile(), a plain name goes to the icon theme. Neither route falls back to the other, so a
 * source that fails on its own route ends as a null pixmap.
 */
#include "ui/panel/IconLoader.h"

#include "ui/panel/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QIcon>
#include <QImageReader>

namespace quavella::IconLoader {

namespace {

QPixmap fromFile(const QString& path, QSize size, qreal ratio) {
    const std::optional<QByteArray> bytes = RegularFile::read(path, kMaxFileBytes);
    if (!bytes || bytes->isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    const QSize wanted = (QSizeF(size) * ratio).toSize();
    // Drawings (SVG) are rendered at the size they are shown; pictures are decoded whole, so only up to
    // a size, and scaled after.
    const bool drawing = reader.format().startsWith("svg");
    // The size is asked before read(), so an oversized picture is refused without being decoded,
    // and so is one whose size is unknown.
    if (!drawing && (!natural.isValid() || natural.width() > kMaxSide || natural.height() > kMaxSide)) return {};
    // Expanding covers the wanted size: a 100×50 drawing wanted at 32×32 becomes 64×32, so one
    // side may exceed the request.
    if (drawing && natural.isValid()) reader.setScaledSize(natural.scaled(wanted, Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide) return {};
    if (image.size() != wanted) image = image.scaled(wanted, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Makes 64 pixels at ratio 2 count as 32 logical ones.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

bool isThemeName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.')) &&
           !name.contains(QChar(0));
}

QPixmap pixmap(const QString& source, QSize size, qreal ratio) {
    if (QDir::isAbsolutePath(source)) return fromFile(source, size, ratio);
    if (!isThemeName(source)) return {};
    const QIcon icon = QIcon::fromTheme(source);
    return icon.isNull() ? QPixmap() : icon.pixmap(size, ratio);
}

}  // namespace quavella::IconLoader
