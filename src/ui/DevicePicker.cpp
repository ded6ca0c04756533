#include "ui/DevicePicker.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace quavella {

namespace {
// The label is drawn one pixel in from each side of the edit field (QCommonStyle's CE_ComboBoxLabel).
constexpr int kLabelInset = 2;
}

DevicePicker::DevicePicker(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
}

int DevicePicker::textWidth() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return std::max(0, field.width() - kLabelInset);
}

QString DevicePicker::displayedText() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, textWidth());
}

int DevicePicker::listWidth() const {
    QAbstractItemView* list = view();
    int widest = list->sizeHintForColumn(0);
    widest += 2 * list->frameWidth() + list->contentsMargins().left() + list->contentsMargins().right();
    if (count() > maxVisibleItems()) widest += list->verticalScrollBar()->sizeHint().width();
    return widest;
}

void DevicePicker::showPopup() {
    // The list is never narrower than the picker, and wide enough for the longest name.
    view()->setMinimumWidth(std::max(width(), listWidth()));
    QComboBox::showPopup();
}

bool DevicePicker::event(QEvent* event) {
    // The tooltip is the whole current name, read when it is asked for: rendering changes the selection
    // with signals blocked, so no change signal would keep a stored tooltip up to date.
    if (event->type() == QEvent::ToolTip) setToolTip(currentText());
    return QComboBox::event(event);
}

void DevicePicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, textWidth());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace quavella
