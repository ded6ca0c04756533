/*
 * Measures and paints the list's entries by handing the picker's style a menu item option for
 * each. Size hint and painting both start from menuItem() and both take the strip height from
 * dividerHeight(), so the room reserved matches what is drawn. The text is cut by the same
 * textChrome() that DevicePicker::showPopup() adds to the longest entry when it sets the list's
 * width.
 */
#include "ui/panel/DevicePickerDelegate.h"

#include "ui/panel/DevicePicker.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>

namespace quavella {

namespace {
bool dividerBelow(const QModelIndex& index) { return index.data(DevicePicker::kDividerBelowRole).toBool(); }
}  // namespace

DevicePickerDelegate::DevicePickerDelegate(QComboBox* picker) : QStyledItemDelegate(picker), picker_(picker) {}

QStyleOptionMenuItem DevicePickerDelegate::menuItem(const QStyleOptionViewItem& option,
                                                    const QModelIndex& index) const {
    QStyleOptionMenuItem item;
    // Colours set in the view's palette win; the rest come from the application's palette for
    // menus.
    item.palette = option.palette.resolve(QApplication::palette("QMenu"));
    item.state = QStyle::State_None;
    if (picker_->window()->isActiveWindow()) item.state |= QStyle::State_Active;
    if (option.state & QStyle::State_Enabled) item.state |= QStyle::State_Enabled;
    if (option.state & QStyle::State_Selected) item.state |= QStyle::State_Selected;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.checkType = QStyleOptionMenuItem::NonExclusive;
    item.checked = picker_->currentIndex() == index.row();
    // The style reads a single & as a mnemonic mark, so "A&B" is passed as "A&&B" to be drawn as
    // "A&B".
    item.text = index.data(Qt::DisplayRole).toString().replace(QLatin1Char('&'), QLatin1String("&&"));
    item.font = picker_->font();
    item.fontMetrics = QFontMetrics(item.font);
    item.maxIconWidth = 0;
    item.reservedShortcutWidth = 0;
    item.rect = option.rect;
    item.menuRect = option.rect;
    return item;
}

int DevicePickerDelegate::dividerHeight(const QStyleOptionViewItem&) const {
    QStyleOptionMenuItem separator;
    separator.menuItemType = QStyleOptionMenuItem::Separator;
    separator.font = picker_->font();
    separator.fontMetrics = QFontMetrics(separator.font);
    return picker_->style()->sizeFromContents(QStyle::CT_MenuItem, &separator, QSize(0, 0), picker_).height();
}

int DevicePickerDelegate::textChrome() const {
    // What the picker itself takes around a text (its frame and arrow): more than a list item's margins.
    QStyleOptionComboBox frame;
    frame.initFrom(picker_);
    return picker_->style()->sizeFromContents(QStyle::CT_ComboBox, &frame, QSize(0, 0), picker_).width();
}

QString DevicePickerDelegate::shownText(const QModelIndex& index, int width) const {
    const QString whole = index.data(Qt::DisplayRole).toString();
    // With a width of 200 and a chrome of 40 the text gets 160; an item narrower than the chrome
    // gets 0, not a negative width.
    return picker_->fontMetrics().elidedText(whole, Qt::ElideMiddle, std::max(0, width - textChrome()));
}

QSize DevicePickerDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QStyleOptionMenuItem item = menuItem(option, index);
    // Measured from the model's text, since the doubled & in item.text would count as an extra
    // character.
    const QSize text(item.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()),
                     item.fontMetrics.height());
    QSize size = picker_->style()->sizeFromContents(QStyle::CT_MenuItem, &item, text, picker_);
    if (dividerBelow(index)) size.rheight() += dividerHeight(option);
    return size;
}

void DevicePickerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionMenuItem item = menuItem(option, index);
    QRect divider;
    if (dividerBelow(index)) {
        const int strip = dividerHeight(option);
        // QRect::bottom() is top + height - 1, hence the + 1: for an entry at top 0 with height 30
        // and a strip of 6, the strip starts at 24 and the item ends at 23.
        divider = QRect(option.rect.left(), option.rect.bottom() + 1 - strip, option.rect.width(), strip);
        item.rect.setBottom(divider.top() - 1);
    }
    // Cut first and double the & afterwards; the other way round, the cut could split a pair and
    // the extra characters would use up width.
    item.text = shownText(index, item.rect.width()).replace(QLatin1Char('&'), QLatin1String("&&"));
    picker_->style()->drawControl(QStyle::CE_MenuItem, &item, painter, picker_);

    if (divider.isValid()) {
        QStyleOptionMenuItem separator = menuItem(option, index);
        separator.menuItemType = QStyleOptionMenuItem::Separator;
        // Without this the highlight of a selected entry could extend into the divider's strip.
        separator.state &= ~QStyle::State_Selected;
        separator.text.clear();
        separator.rect = divider;
        picker_->style()->drawControl(QStyle::CE_MenuItem, &separator, painter, picker_);
    }
}

}  // namespace quavella
