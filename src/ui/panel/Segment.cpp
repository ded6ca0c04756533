#include "ui/panel/Segment.h"

#include "ui/panel/Contrast.h"
#include "ui/panel/FocusFrame.h"

#include <QPainter>
#include <QPainterPath>

namespace quavella {

namespace {
constexpr qreal kRadius = 4.0;
constexpr int kPadding = 8;
constexpr int kMinimumWidth = 26;
}  // namespace

Segment::Segment(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setAutoExclusive(true);  // one of its siblings at a time; arrow keys move along them (Qt's own handling)
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

Segment::Colours Segment::selected(const QPalette& palette) {
    const QColor button = palette.color(QPalette::Button);
    const QColor label = palette.color(QPalette::HighlightedText);
    const QColor fill = Contrast::atLeast(palette.color(QPalette::Highlight), button, kFillContrast);
    // The highlighted-text colour, on a fill taken further from it where needed; if that would bring the
    // fill back towards the unselected segments, black or white, whichever reads better on the fill.
    const QColor carrying = Contrast::atLeast(fill, label, kTextContrast);
    if (Contrast::ratio(carrying, button) >= kFillContrast) return {carrying, label};
    const QColor ink = Contrast::ratio(fill, Qt::black) >= Contrast::ratio(fill, Qt::white) ? QColor(Qt::black)
                                                                                            : QColor(Qt::white);
    return {fill, ink};
}

QSize Segment::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {std::max(kMinimumWidth, metrics.horizontalAdvance(text()) + 2 * kPadding), metrics.height() + 8};
}

void Segment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();

    // The whole control's outline in this segment's coordinates: each segment draws its share of it.
    const QWidget* control = parentWidget();
    const QRectF whole = QRectF(QPointF(-x(), -y()), control ? QSizeF(control->size()) : QSizeF(size()))
                             .adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(whole, kRadius, kRadius);

    const bool chosen = isChecked();
    const Colours highlight = selected(colours);
    QColor fill = chosen ? highlight.fill : colours.color(QPalette::Button);
    if (isDown() && !chosen) fill = colours.color(QPalette::Midlight);
    painter.fillPath(outline, fill);

    const QColor frame = colours.color(QPalette::Mid);
    painter.setPen(QPen(frame, 1.0));
    painter.drawPath(outline);
    if (x() > 0) painter.drawLine(QPointF(0.5, whole.top()), QPointF(0.5, whole.bottom()));

    const QColor ink = chosen ? highlight.text : colours.color(QPalette::ButtonText);
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, text());

    if (FocusFrame::shown(this)) FocusFrame::draw(painter, QRectF(rect()).adjusted(2, 2, -2, -2), ink, kRadius - 2);
}

}  // namespace quavella
