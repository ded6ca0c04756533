#pragma once
// The named symbols the views show ("app", "waveform", "speaker.slash.fill", ...): our own monochrome
// glyphs from the resource, drawn in the asked colour. Desktop icon themes are not used: their icons
// come in colours of their own and would not follow the panel's palette.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace quavella::Symbols {

// The symbol at the given logical size and device pixel ratio, in one colour.
QPixmap pixmap(const QString& symbol, QSize size, const QColor& colour, qreal ratio);

// The tray icon for "slider.horizontal.3": a light glyph with a dark outline, legible on every panel.
QIcon trayIcon();

}  // namespace quavella::Symbols
