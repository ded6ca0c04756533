/*
 * Keeps the whole text in the QLabel and cuts it only for display, so the tooltip and size hint
 * use the full string while displayedText() follows the current width.
 */
#include "ui/panel/ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace quavella {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// QLabel::setText() is not virtual, so a call through a QLabel pointer would leave the tooltip as
// it was.
void ElidedLabel::setText(const QString& text) {
    if (text == this->text()) return;
    QLabel::setText(text);
    setToolTip(text);
}

QString ElidedLabel::displayedText() const { return fontMetrics().elidedText(text(), Qt::ElideRight, width()); }

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // Room for one wide letter and the ellipsis, or less when the whole text is narrower.
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("W…"))), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

}  // namespace quavella
