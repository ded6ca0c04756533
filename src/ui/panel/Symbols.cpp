/*
 * Loads SVG icons from the resource by name and recolours them.
 */
#include "ui/panel/Symbols.h"

#include <QPainter>

namespace quavella::Symbols {

QPixmap pixmap(const QString& symbol, QSize size, const QColor& colour, qreal ratio) {
    QPixmap glyph = QIcon(QStringLiteral(":/quavella/icons/%1.svg").arg(symbol)).pixmap(size, ratio);
    if (glyph.isNull()) return glyph;
    QPainter painter(&glyph);
    // SourceIn keeps the glyph's alpha and takes the fill's colour, so transparent parts stay
    // transparent and soft edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), glyph.size()), colour);
    return glyph;
}

QIcon trayIcon() { return QIcon(QStringLiteral(":/quavella/icons/tray.svg")); }

}  // namespace quavella::Symbols
