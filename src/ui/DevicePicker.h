#pragma once
// A pop-up picker of output devices. A name longer than the closed picker is cut with "…" instead of
// mid-letter and shown whole in the tooltip; the open list is as wide as its longest entry.

#include <QComboBox>

namespace quavella {

class DevicePicker : public QComboBox {
    Q_OBJECT
public:
    explicit DevicePicker(QWidget* parent = nullptr);

    // The current entry's text as the closed picker draws it.
    QString displayedText() const;
    // The width the open list needs to show every entry whole.
    int listWidth() const;

    void showPopup() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Room for the text in the closed picker.
    int textWidth() const;
};

}  // namespace quavella
