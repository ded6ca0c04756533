#pragma once
// App icons as the platform names them (application.icon-name, a desktop entry's Icon=): an absolute
// path to an image file, or a name in the icon theme. A file is read only through RegularFile (a FIFO,
// device or huge file named as an icon never stalls the panel) and decoded from memory: a picture of
// at most so many pixels a side, or a drawing (SVG) rendered at the size it is shown. A theme name is
// looked up only when it is a plain name, never a relative path that would lead out of the theme's
// folders.

#include <QPixmap>
#include <QSize>
#include <QString>

namespace quavella::IconLoader {

inline constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
inline constexpr int kMaxSide = 4096;

// The icon drawn for that logical size at that pixel ratio (about size × ratio pixels; its own aspect
// ratio), or a null pixmap when the source names nothing that can be shown.
QPixmap pixmap(const QString& source, QSize size, qreal ratio);

// Whether the text can be an icon theme name: not empty, no folder separator, not starting with a dot.
bool isThemeName(const QString& name);

}  // namespace quavella::IconLoader
