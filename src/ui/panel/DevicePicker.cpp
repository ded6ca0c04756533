#include "ui/panel/DevicePicker.h"

#include "ui/panel/DevicePickerDelegate.h"
#include "ui/panel/FocusFrame.h"
#include "ui/panel/ScreenPlacement.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace quavella {

namespace {
// Inside the 140-point picker of a row this leaves 125 points of text, "Disconnected device" at the
// default font: 3 points before the text, then 2, the 7-point arrow and 3 to the edge.
constexpr int kTextLeft = 3;
constexpr int kArrowGap = 2;
constexpr int kArrowWidth = 7;
constexpr int kArrowHeight = 4;
constexpr int kArrowRight = 3;
constexpr qreal kFocusRadius = 3.0;
}  // namespace

DevicePicker::DevicePicker(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
    delegate_ = new DevicePickerDelegate(this);
    setItemDelegate(delegate_);
    view()->setTextElideMode(Qt::ElideMiddle);
}

QRect DevicePicker::arrowRect() const {
    return {width() - kArrowRight - kArrowWidth, (height() - kArrowHeight) / 2, kArrowWidth, kArrowHeight};
}

QRect DevicePicker::textRect() const {
    return rect().adjusted(kTextLeft, 0, -(kArrowGap + kArrowWidth + kArrowRight), 0);
}

QString DevicePicker::displayedText() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, textRect().width());
}

QString DevicePicker::currentToolTip() const {
    const QString own = currentIndex() < 0 ? QString() : itemData(currentIndex(), Qt::ToolTipRole).toString();
    return own.isEmpty() ? currentText() : own;
}

void DevicePicker::showPopup() {
    // The list is as wide as its longest entry needs, never narrower than the picker, and never wider than
    // the screen less its margins (longer names are cut in the middle then).
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    const QScreen* screen = popup->screen();
    if (!popup->isVisible() || !screen) return;
    int longest = 0;
    for (int i = 0; i < count(); ++i) longest = std::max(longest, fontMetrics().horizontalAdvance(itemText(i)));
    const int frames = popup->width() - view()->viewport()->width();
    const int needed = frames + delegate_->textChrome() + longest;
    const QRect area = screen->availableGeometry().adjusted(ScreenPlacement::kMargin, 0, -ScreenPlacement::kMargin, 0);
    const int wide = std::min(std::max(needed, width()), area.width());
    QRect geometry = popup->geometry();
    geometry.setWidth(wide);
    geometry.moveLeft(std::clamp(geometry.left(), area.left(), std::max(area.left(), area.right() + 1 - wide)));
    if (geometry != popup->geometry()) popup->setGeometry(geometry);
}

bool DevicePicker::event(QEvent* event) {
    // Read when it is asked for: rendering changes the selection with signals blocked, so no change
    // signal would keep a stored tooltip up to date.
    if (event->type() == QEvent::ToolTip) setToolTip(currentToolTip());
    return QComboBox::event(event);
}

void DevicePicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style's frame without its arrow or its focus cue: both are drawn here.
    option.state &= ~QStyle::State_HasFocus;
    option.subControls = QStyle::SC_ComboBoxFrame;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);

    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QRectF arrow(arrowRect());
    QPainterPath triangle;
    triangle.moveTo(arrow.topLeft());
    triangle.lineTo(arrow.topRight());
    triangle.lineTo(arrow.center().x(), arrow.bottom());
    triangle.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(triangle, ink);

    painter.setPen(ink);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());

    // Inside the style's outline, so that the whole frame lies on the picker's face.
    if (FocusFrame::shown(this)) {
        FocusFrame::draw(painter, rect().adjusted(1, 1, -1, -1), FocusFrame::colour(palette()), kFocusRadius);
    }
}

}  // namespace quavella
