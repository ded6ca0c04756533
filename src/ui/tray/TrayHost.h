#pragma once
// Where the utility's icon lives, chosen again whenever the desktop changes: a StatusNotifierItem when
// the session has a StatusNotifier watcher with a host that shows it (Plasma, GNOME's AppIndicator
// extension, swaybar, Xfce); otherwise, on X11, Qt's tray icon in an XEmbed system tray; otherwise,
// after a short wait (a panel often starts after the programs of the login), nothing, and the panel
// opens as a window. A tray that appears, goes away or restarts later is followed as it happens: the
// watcher through its bus name, the XEmbed tray through Qt's X11 platform; nothing is polled.
//
// Qt's own tray icon is made only while no watcher is on the bus: Qt would otherwise publish it as a
// second StatusNotifierItem, and ask the watcher about it with calls that wait.

#include "ui/tray/TrayMenuEntry.h"

#include <QDBusConnection>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QSystemTrayIcon;

namespace quavella {

class DBusMenuExporter;
class StatusNotifierItem;
class StatusNotifierRegistration;
class TrayContextMenu;
class TrayMenu;
class XEmbedTray;

class TrayHost : public QObject {
    Q_OBJECT
public:
    enum class Mode { waiting, statusNotifier, xembed, none };
    Q_ENUM(Mode)

    // How long to wait for a tray, at start and after one went away, before there is none.
    static constexpr int kWaitMs = 3000;

    // The bus is the session bus in the utility; tests hand in a private one.
    TrayHost(TrayMenu& menu, TrayContextMenu& contextMenu, QDBusConnection bus, QObject* parent = nullptr);
    ~TrayHost() override;

    void setWaitMs(int ms) { waitMs_ = ms; }
    // The icon's tooltip: a title and plain lines under it.
    void setToolTip(const QString& title, const QStringList& lines);
    // Starts following the desktop's trays.
    void start();
    // Something the menu shows may have changed: hosts that show it are told when its entries did.
    void refreshMenu();

    Mode mode() const { return mode_; }
    // The icon's place on screen, where the tray tells it (XEmbed); empty otherwise.
    QRect iconGeometry() const;

    StatusNotifierItem& statusNotifierItem() const { return *item_; }
    DBusMenuExporter& menuExporter() const { return *exporter_; }
    // Qt's tray icon, once it has been made.
    QSystemTrayIcon* xembedIcon() const { return xembedIcon_.get(); }

signals:
    void modeChanged(TrayHost::Mode mode);
    // A click on the icon: the panel opens at the anchor, or closes. The anchor is the icon, or the point
    // the tray gave, or empty when neither is known. The token, when the host gave one, lets a window
    // come forward on Wayland.
    void toggleRequested(const QRect& anchor, const QString& activationToken);

private:
    void update();
    void makeXEmbedIcon();
    void showContextMenu(QPoint at);
    // Opens the tray menu beside the anchor (the icon, or the point the tray gave), never over it.
    void showContextMenuAt(const QRect& anchor);
    QRect anchorAt(QPoint at) const;
    QString takeActivationToken();

    TrayContextMenu& contextMenu_;
    QDBusConnection bus_;
    std::unique_ptr<DBusMenuExporter> exporter_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<StatusNotifierRegistration> registration_;
    std::unique_ptr<XEmbedTray> xembedTray_;
    std::unique_ptr<QSystemTrayIcon> xembedIcon_;
    QString toolTip_;
    QString activationToken_;
    QTimer wait_;
    int waitMs_ = kWaitMs;
    Mode mode_ = Mode::waiting;
};

}  // namespace quavella
