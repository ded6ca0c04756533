#pragma once
// Draws the entries of a DevicePicker's open list as the style draws a pop-up menu's items (which is
// how a picker's list looks), names too long for the list cut in the middle, and below an entry marked
// with DevicePicker::kDividerBelowRole the style's menu separator, in a strip of its own: a divider
// that is no entry of the list.

#include <QStyledItemDelegate>

class QComboBox;
class QStyleOptionMenuItem;

namespace quavella {

class DevicePickerDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DevicePickerDelegate(QComboBox* picker);

    // The entry's text as drawn in an item of that width: cut in the middle beyond width - textChrome().
    QString shownText(const QModelIndex& index, int width) const;
    int textChrome() const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QStyleOptionMenuItem menuItem(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The height of the separator strip under an entry that has one.
    int dividerHeight(const QStyleOptionViewItem& option) const;

    QComboBox* picker_;
};

}  // namespace quavella
