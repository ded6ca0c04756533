/*
 * Keeps the whole text and cuts it afresh at each paint to the current width, so a resize needs no
 * stored result. The size hints tell the layout how far the label may shrink.
 */
#include "ui/ElidedLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace quavella {

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setToolTip(text);
    updateGeometry();
    update();
}

QString ElidedLabel::displayedText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // One wide letter and the ellipsis are the least room asked for; a text narrower than that
    // asks only for its own width.
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("W…"))), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

}  // namespace quavella
