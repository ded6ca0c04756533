#pragma once
// The application shell: creates the one AudioController, the panel (MenuView in a PopoverWindow)
// and the tray icon (TrayHost: a StatusNotifierItem, or an XEmbed tray icon). A click (or middle
// click) on the icon opens or closes the panel, a right click opens the tray menu (TrayMenu); after
// every change notification the panel is refitted to its content in a later turn. Without a system
// tray the panel is a small normal window until a tray appears.

#include "model/AudioController.h"
#include "model/ControllerPorts.h"
#include "ui/tray/TrayHost.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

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
    static constexpr int kTrayWaitMs = TrayHost::kWaitMs;

    // backendNote, when not empty, is the tray tooltip's last line: the audio backend's state (why the
    // demo runs, a server that cannot be reached).
    AppDelegate(const ControllerPorts& ports, QString backendNote = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // A click on the icon: opens the panel at its anchor (see TrayHost::toggleRequested) or closes it.
    void togglePopover();
    void togglePopoverAt(const QRect& anchor, const QString& activationToken = {});
    // Opens the panel (or brings its window forward); a second launch asks for this, with the
    // activation token its launcher gave it.
    void showPopover(const QString& activationToken = {});
    void fitPopoverToContent();

    void setTrayWaitMs(int ms) { trayWaitMs_ = ms; }
    // The bus the tray icon is published on; the session bus unless replaced before launching.
    void setSessionBus(QDBusConnection bus) { bus_ = std::move(bus); }
    // What "Quit" does (in the panel and the tray menu); ends the event loop unless replaced.
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    const std::shared_ptr<AudioController>& audio() const { return audio_; }
    PopoverWindow* popover() const { return popover_.get(); }
    MenuView* menuView() const { return menu_; }
    TrayHost* trayHost() const { return trayHost_.get(); }
    TrayMenu* trayMenu() const { return trayMenu_.get(); }
    TrayContextMenu* contextMenu() const { return contextMenu_.get(); }
    // The tray tooltip as plain text: "Quavella", the current system output, the backend's note; one a line.
    QString toolTip() const;
    // A backend whose state changes (a server that went away and came back) says so in the tooltip.
    void setBackendNote(QString note);

private:
    void open(const QRect& anchor, const QString& activationToken);
    void contentChanged();
    void trayModeChanged(TrayHost::Mode mode);
    void useWindow();
    // The tooltip's lines under the title; tray hosts are told only when they changed.
    QStringList toolTipLines() const;
    void renderToolTip();

    ControllerPorts ports_;
    QString backendNote_;
    QDBusConnection bus_;
    std::unique_ptr<PopoverWindow> popover_;
    std::shared_ptr<AudioController> audio_;
    MenuView* menu_ = nullptr;  // owned by the popover
    std::function<void()> quit_;
    std::unique_ptr<TrayMenu> trayMenu_;
    std::unique_ptr<TrayContextMenu> contextMenu_;
    std::unique_ptr<TrayHost> trayHost_;
    std::optional<AudioController::ObserverID> cancellable_;
    int trayWaitMs_ = kTrayWaitMs;
};

}  // namespace quavella
