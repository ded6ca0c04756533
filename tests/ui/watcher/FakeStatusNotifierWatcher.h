#pragma once
// A StatusNotifierWatcher as a panel runs one, for tests: it keeps the items registered with it (and
// drops an item whose connection ends), says whether a host shows them, and announces each change with
// the watcher's signals. It prints one line per registration on standard output.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>

namespace quavella::testing {

class FakeStatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    FakeStatusNotifierWatcher(QDBusConnection bus, bool withHost);

    QStringList registeredItems() const { return items_; }
    bool hostRegistered() const { return hostRegistered_; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection bus_;
    QDBusServiceWatcher owners_;
    QStringList items_;  // "<service>/<path>", as Plasma's watcher names them
    bool hostRegistered_;
};

}  // namespace quavella::testing
