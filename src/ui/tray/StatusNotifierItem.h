#pragma once
// The utility's icon as a StatusNotifierItem: the object at /StatusNotifierItem on the session bus,
// under a name of its own ("org.kde.StatusNotifierItem-<pid>-<n>"), that StatusNotifier hosts
// (Plasma, the AppIndicator extension, swaybar, ...) read and call. It only exports; registering it
// with the watcher is StatusNotifierRegistration's work. The host's requests become signals.

#include "ui/tray/StatusNotifierPixmap.h"
#include "ui/tray/StatusNotifierToolTip.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPoint>
#include <QString>

namespace quavella {

class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPath = "/StatusNotifierItem";

    // Exports the item on the bus, when the bus is connected, until destroyed. The name is asked for
    // without waiting; calls reach the object whatever name they were sent to.
    StatusNotifierItem(QDBusConnection bus, QDBusObjectPath menu, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    bool exported() const { return exported_; }
    // The name the item is registered under.
    const QString& serviceName() const { return serviceName_; }

    QString id() const { return QStringLiteral("quavella"); }
    QString title() const { return QStringLiteral("Quavella"); }
    QString category() const { return QStringLiteral("Hardware"); }
    QString status() const { return QStringLiteral("Active"); }
    const QDBusObjectPath& menu() const { return menu_; }
    const QList<StatusNotifierPixmap>& iconPixmap() const { return iconPixmap_; }
    const StatusNotifierToolTip& toolTip() const { return toolTip_; }

    // Tells the hosts when it changes.
    void setToolTip(const QString& title, const QString& description);

signals:
    void toolTipChanged();
    // The host's requests; the point is where the host says it happened, in its coordinates.
    void activateRequested(QPoint at);
    void secondaryActivateRequested(QPoint at);
    void contextMenuRequested(QPoint at);
    // Handed over by the host just before a request that shows a window (xdg-activation).
    void activationTokenProvided(const QString& token);

private:
    QDBusConnection bus_;
    QDBusObjectPath menu_;
    QString serviceName_;
    bool exported_ = false;
    QList<StatusNotifierPixmap> iconPixmap_;
    StatusNotifierToolTip toolTip_;
};

}  // namespace quavella
