#pragma once
// A pop-up picker of output devices, drawn by us in the style's frame: a small arrow and little padding
// leave the text most of the picker's width, and a name longer than that is cut in the middle with "…"
// (device names differ most at their ends: "Monitor of … Speakers" against "Monitor of … HDMI 2"). The
// tooltip is an entry's own (Qt::ToolTipRole) or else its whole text. The open list is as wide as its
// longest entry needs and the screen allows; dividers between entries are drawn, not entries of their
// own, so a screen reader meets only real choices. The focus frame is the panel's own.

#include <QComboBox>

namespace quavella {

class DevicePickerDelegate;

class DevicePicker : public QComboBox {
    Q_OBJECT
public:
    // Item data: true when the open list draws a divider below the entry.
    static constexpr int kDividerBelowRole = Qt::UserRole + 1;

    explicit DevicePicker(QWidget* parent = nullptr);

    // The current entry's text as the closed picker draws it, and where.
    QString displayedText() const;
    QRect textRect() const;
    // The current entry's tooltip.
    QString currentToolTip() const;
    void showPopup() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect arrowRect() const;

    DevicePickerDelegate* delegate_;
};

}  // namespace quavella
