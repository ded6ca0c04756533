#include "ui/panel/FocusFrame.h"

#include "ui/panel/Contrast.h"

#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace quavella::FocusFrame {

bool shown(const QWidget* widget) {
    QStyleOption option;
    option.initFrom(widget);
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

QColor colour(const QPalette& palette) {
    // Against the panel, and against the light edge styles draw just inside a button's or picker's
    // outline, on which the frame of those lies.
    const QColor onPanel =
        Contrast::atLeast(palette.color(QPalette::Highlight), palette.color(QPalette::Window), kContrast);
    return Contrast::atLeast(onPanel, palette.color(QPalette::Light), kContrast);
}

void draw(QPainter& painter, const QRectF& rect, const QColor& colour, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

}  // namespace quavella::FocusFrame
