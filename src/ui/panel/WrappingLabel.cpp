/*
 * Wraps and draws a label's text itself, with one layout routine behind the line count, the height
 * and the painting. As these share the font and wrap mode, the height reported for a width fits
 * the lines painted at it.
 */
#include "ui/panel/WrappingLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace quavella {

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask for the height at a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal WrappingLabel::layOut(QTextLayout& layout, int width) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less still gets a line width of 1.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

int WrappingLabel::lineCount(int width) const {
    QTextLayout layout(text());
    layOut(layout, width);
    return layout.lineCount();
}

int WrappingLabel::heightForWidth(int width) const {
    // A label without text takes no height, so it leaves no blank line behind.
    if (text().isEmpty()) return 0;
    QTextLayout layout(text());
    return static_cast<int>(std::ceil(layOut(layout, width)));
}

QSize WrappingLabel::sizeHint() const {
    // Text 120 wide asks for 121 and one line; text 900 wide asks for 400 and the height of its
    // wrapped lines.
    const int width = std::min(fontMetrics().horizontalAdvance(text()) + 1, 400);
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const { return {0, text().isEmpty() ? 0 : fontMetrics().height()}; }

void WrappingLabel::paintEvent(QPaintEvent*) {
    QTextLayout layout(text());
    layOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    layout.draw(&painter, QPointF(0, 0));
}

}  // namespace quavella
