/*
 * Puts the tray icon's object on the bus and asks for a bus name under which hosts can find it.
 * The adaptor, a child of the item, reads the icon, menu path and tooltip from here and raises the
 * item's request signals.
 */
#include "ui/tray/StatusNotifierItem.h"

#include "ui/panel/Symbols.h"
#include "ui/tray/StatusNotifierItemAdaptor.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <atomic>

namespace quavella {

namespace {

QDBusMessage busCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    message.setArguments(arguments);
    return message;
}

// Process 4242 gets "org.kde.StatusNotifierItem-4242-1", then "-2", so a second item in the
// process does not clash.
QString nextServiceName() {
    static std::atomic<int> next{1};
    return QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(next++);
}

// Must stay a uint: the bus expects an unsigned flags argument.
constexpr uint kDoNotQueue = 4;  // RequestName: fail rather than wait for the name

}  // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QDBusObjectPath menu, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      menu_(std::move(menu)),
      serviceName_(nextServiceName()),
      iconPixmap_(StatusNotifierPixmap::fromIcon(Symbols::trayIcon(), {16, 22, 24, 32, 48, 64})) {
    StatusNotifierItemAdaptor::registerTypes();
    toolTip_.title = title();
    new StatusNotifierItemAdaptor(this);
    if (!bus_.isConnected()) return;
    exported_ = bus_.registerObject(QLatin1String(kPath), this, QDBusConnection::ExportAdaptors);
    // Asked for after the object is registered, so that whoever sees the name appear finds the
    // object there.
    if (exported_) bus_.send(busCall(QStringLiteral("RequestName"), {serviceName_, kDoNotQueue}));
}

StatusNotifierItem::~StatusNotifierItem() {
    if (!exported_) return;
    bus_.unregisterObject(QLatin1String(kPath));
    bus_.send(busCall(QStringLiteral("ReleaseName"), {serviceName_}));
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& description) {
    // An unchanged text must not make the hosts read the tooltip again.
    if (toolTip_.title == title && toolTip_.description == description) return;
    toolTip_.title = title;
    toolTip_.description = description;
    emit toolTipChanged();
}

}  // namespace quavella
