/*
 * Looks a symbol up by its theme name first and falls back to the bundled SVG, tinted on demand. A
 * theme icon keeps its own colours, so the asked colour counts only for the fallback. The tray
 * icon skips both steps.
 */
#include "ui/Symbols.h"

#include <QGuiApplication>
#include <QPainter>

namespace quavella::Symbols {

namespace {

QString resourcePath(const QString& symbol) { return QStringLiteral(":/quavella/icons/%1.svg").arg(symbol); }

QPixmap tinted(const QString& symbol, QSize size, const QColor& colour) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap glyph = QIcon(resourcePath(symbol)).pixmap(size, ratio);
    if (glyph.isNull()) return glyph;
    QPainter painter(&glyph);
    // Replaces the colour but keeps the glyph's alpha, so the shape and its smooth edges survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The size is in device pixels while the painter may count in logical ones: at ratio 2 a
    // 16-pixel glyph is filled with a 32-unit square, and the excess is clipped.
    painter.fillRect(QRect(QPoint(0, 0), glyph.size()), colour);
    return glyph;
}

}  // namespace

QString themeName(const QString& symbol) {
    if (symbol == QLatin1String("app")) return QStringLiteral("application-x-executable");
    if (symbol == QLatin1String("speaker.slash.fill")) return QStringLiteral("audio-volume-muted");
    if (symbol == QLatin1String("speaker.wave.2.fill")) return QStringLiteral("audio-volume-high");
    // "waveform" must be green and "slider.horizontal.3" must read on any panel: always ours.
    return {};
}

QPixmap pixmap(const QString& symbol, QSize size, const QColor& colour) {
    const QString name = themeName(symbol);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
        return QIcon::fromTheme(name).pixmap(size, ratio);
    }
    return tinted(symbol, size, colour);
}

QIcon icon(const QString& symbol, const QColor& colour) {
    const QString name = themeName(symbol);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    QIcon result;
    // Offers several sizes, so that QIcon can pick a near one instead of scaling a single pixmap.
    for (int side : {16, 20, 32}) result.addPixmap(tinted(symbol, QSize(side, side), colour));
    return result;
}

QIcon trayIcon() { return QIcon(QStringLiteral(":/quavella/icons/tray.svg")); }

}  // namespace quavella::Symbols
