#pragma once
// The focus frame of the panel's own controls, shown as the styles show theirs: once the keyboard has
// moved focus in the window, not after a click.

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;
class QWidget;

namespace quavella::FocusFrame {

inline constexpr double kContrast = 3.0;

bool shown(const QWidget* widget);
// The palette's highlight, made to stand out (3:1) from the window and from the palette's light colour
// where it does not.
QColor colour(const QPalette& palette);
// A rounded frame, 1.5 pixels wide, just inside the rectangle.
void draw(QPainter& painter, const QRectF& rect, const QColor& colour, qreal radius);

}  // namespace quavella::FocusFrame
