#pragma once
// Where the panel and the tray menu open on X11, where a window places itself: next to the tray icon
// (or the point the tray gave), never over it, and a margin away from the screen's edges.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quavella::ScreenPlacement {

// Gap kept to the edges of the screen's available area.
inline constexpr int kMargin = 8;

// The top-left corner for a window of that size: centred under the anchor, or above it when it does not
// fit below (a panel at the bottom of the screen), and moved sideways to keep the margin. When it fits
// on neither side, on the side with more room, kept on the screen. With no anchor, at the top right.
QPoint at(QSize size, const QRect& anchor, const QRect& area);

}  // namespace quavella::ScreenPlacement
