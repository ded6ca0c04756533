#pragma once
// The application shell: creates the one AudioController, the panel (MenuView in a PopoverWindow)
// and the tray icon. A click (or middle click) on the icon opens or closes the panel, a right click
// opens the tray menu (TrayMenu); after every change notification
// the panel is refitted to its content in a later turn. Without a system tray the panel is a small
// normal window until a tray appears.

#include "model/AudioController.h"
#include "model/ControllerPorts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace quavella {

class MenuView;
class PopoverWindow;
class TrayContextMenu;
class TrayMenu;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How long start-up waits for a tray before the panel opens as a window.
    static constexpr int kTrayWaitMs = 3000;

    // backendNote, when not empty, is added to the tray tooltip ("Quavella — <note>").
    AppDelegate(const ControllerPorts& ports, QString backendNote = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void togglePopover();
    // Opens the panel (or brings its window forward); a second launch asks for this.
    void showPopover();
    void fitPopoverToContent();

    void setTrayWaitMs(int ms) { trayWaitMs_ = ms; }
    // What "Quit" does (in the panel and the tray menu); ends the event loop unless replaced.
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    const std::shared_ptr<AudioController>& audio() const { return audio_; }
    PopoverWindow* popover() const { return popover_.get(); }
    MenuView* menuView() const { return menu_; }
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    TrayMenu* trayMenu() const { return trayMenu_.get(); }
    TrayContextMenu* contextMenu() const { return contextMenu_.get(); }
    QString toolTip() const;
    // A backend whose state changes (a server that went away and came back) says so in the tooltip.
    void setBackendNote(QString note);

private:
    void checkTray();
    void useTray();
    void useWindow();

    ControllerPorts ports_;
    QString backendNote_;
    std::unique_ptr<PopoverWindow> popover_;
    std::shared_ptr<AudioController> audio_;
    MenuView* menu_ = nullptr;  // owned by the popover
    std::function<void()> quit_;
    std::unique_ptr<TrayMenu> trayMenu_;
    std::unique_ptr<TrayContextMenu> contextMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::optional<AudioController::ObserverID> cancellable_;
    QTimer trayPoll_;
    int trayWaitMs_ = kTrayWaitMs;
    QElapsedTimer trayMissingSince_;
};

}  // namespace quavella
