/*
 * Paints a button in three layers: a translucent shade while it is hovered or pressed, the tinted
 * glyph in the middle, and the focus frame on top. The enter, leave and hide handlers maintain a
 * hover flag, which painting combines with the button's own pressed state. Changing the symbol,
 * entering and leaving request a repaint instead of drawing directly.
 */
#include "ui/panel/SymbolButton.h"

#include "ui/panel/FocusFrame.h"
#include "ui/panel/Symbols.h"

#include <QPainter>

namespace quavella {

namespace {
constexpr qreal kRadius = 4.0;
}  // namespace

SymbolButton::SymbolButton(QSize symbolSize, QWidget* parent) : QAbstractButton(parent), symbolSize_(symbolSize) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

// Three logical pixels on each side of the symbol: one of 16 by 16 asks for 22 by 22.
QSize SymbolButton::sizeHint() const { return symbolSize_ + QSize(6, 6); }

void SymbolButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SymbolButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SymbolButton::hideEvent(QHideEvent* event) {
    // A window that closes under the pointer sends no leave: the shade would greet the next opening.
    hovered_ = false;
    QAbstractButton::hideEvent(event);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown() || hovered_) {
        QColor shade = colours.color(QPalette::WindowText);
        // Pressed wins when the pointer is also over the button.
        shade.setAlphaF(isDown() ? 0.22f : 0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(box, kRadius, kRadius);
    }

    const QPixmap glyph =
        Symbols::pixmap(symbol_, symbolSize_, colours.color(QPalette::WindowText), painter.device()->devicePixelRatioF());
    // A pixmap's size is in device pixels: 32 at ratio 2 shows 16 wide, so a button 22 wide draws
    // it from x = 3.
    const QSizeF shown = QSizeF(glyph.size()) / glyph.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), glyph);

    if (FocusFrame::shown(this)) FocusFrame::draw(painter, rect(), FocusFrame::colour(colours), kRadius);
}

}  // namespace quavella
