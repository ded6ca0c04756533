#pragma once
// The panel's content: the system output picker and keep switch, one AppRow per application (or a
// notice), the last error, and the footer with launch at login, "Reset apps" and "Quit".
// Stateless: it re-reads the controller in a later turn of the event loop after each change
// notification, several notifications giving one re-read. Rows are kept by app id and updated in place.
// The Tab key follows the visual order: system output, keep, each row, then the footer.

#include "model/AudioController.h"
#include "ui/panel/DeviceNames.h"

#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace quavella {

class AppRow;
class DevicePicker;
class WheelScrollFilter;
class WrappingLabel;

class MenuView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kPadding = 14;
    static constexpr int kHeightPerApp = 62;
    static constexpr int kMaxListHeight = 360;
    static constexpr int kDividerHeight = 3;

    MenuView(std::shared_ptr<AudioController> audio, std::function<void()> quit, QWidget* parent = nullptr);
    ~MenuView() override;

    // Where the divider (0: under the system output, 1: above the footer) is drawn: its top row.
    int dividerY(std::size_t index) const;
    // The list's height for that many apps: 62 each, at most 360.
    static int listHeight(std::size_t apps);
    // The size the content wants at its fixed width.
    QSize fittingSize();

    // Shows the controller's current values now.
    void render();

    AppRow* row(const std::string& appID) const;
    QScrollArea* list() const { return list_; }
    // The controls in focus order: system output, keep, each row's (AppRow::focusChain), the footer.
    const QList<QWidget*>& focusChain() const { return focusChain_; }

signals:
    void rendered();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRender();
    void renderDevices();
    void renderKeepToolTip();
    void renderRows();
    void renderTabOrder();
    // The colours taken from the palette: secondary and error text, the scroll bar.
    void applyColours();
    void showFocused(QWidget* focused);

    std::shared_ptr<AudioController> audio_;
    std::function<void()> quit_;
    AudioController::ObserverID observer_ = 0;
    bool renderPending_ = false;

    DevicePicker* devicePicker_;
    QCheckBox* keepOutput_;
    QVBoxLayout* appList_;
    QLabel* unsupportedNotice_ = nullptr;  // made only on a system where it shows
    QLabel* emptyNotice_;
    QScrollArea* list_;
    QVBoxLayout* rowsLayout_;
    WheelScrollFilter* wheelFilter_;
    WrappingLabel* error_;
    QCheckBox* launchAtLogin_;
    QPushButton* resetApps_;
    QPushButton* quitButton_;
    std::array<QSpacerItem*, 2> dividers_{};
    DeviceNames names_;
    std::map<std::string, AppRow*> rows_;
    QList<QWidget*> focusChain_;
};

}  // namespace quavella
