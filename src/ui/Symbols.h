#pragma once
// The named symbols the views show ("app", "waveform", "speaker.slash.fill", ...): the desktop theme's
// matching icon when it has one, otherwise our own glyph from the resource, drawn in the asked colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace quavella::Symbols {

// The freedesktop icon name that stands for a symbol, empty when there is none.
QString themeName(const QString& symbol);

// The symbol at the given logical size for the current screen's pixel ratio.
QPixmap pixmap(const QString& symbol, QSize size, const QColor& colour);
QIcon icon(const QString& symbol, const QColor& colour);

// The tray icon for "slider.horizontal.3": a light glyph with a dark outline, legible on every panel.
QIcon trayIcon();

}  // namespace quavella::Symbols
