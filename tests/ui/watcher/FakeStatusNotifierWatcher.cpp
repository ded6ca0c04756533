/*
 * Keeps the registered items as strings of service plus path, and watches the bus name behind each
 * one so that its items go when the name is lost. Registration, removal and a first host are
 * announced by signals.
 */
#include "FakeStatusNotifierWatcher.h"

#include <QDBusMessage>

#include <cstdio>

namespace quavella::testing {

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection bus, bool withHost)
    : bus_(std::move(bus)), owners_({}, bus_, QDBusServiceWatcher::WatchForUnregistration), hostRegistered_(withHost) {
    connect(&owners_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
        owners_.removeWatchedService(service);
        // The loop walks a copy because removeAll changes items_. The slash in the prefix keeps
        // ":1.2" from also matching ":1.20/StatusNotifierItem".
        for (const QString& item : QStringList(items_)) {
            if (item.startsWith(service + QLatin1Char('/'))) {
                items_.removeAll(item);
                emit StatusNotifierItemUnregistered(item);
            }
        }
    });
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& serviceOrPath) {
    // An item names its bus name (with the default path), or only its path on the caller's connection.
    const bool path = serviceOrPath.startsWith(QLatin1Char('/'));
    // A caller ":1.7" passing "/Foo" becomes ":1.7/Foo"; one passing "org.x" becomes
    // "org.x/StatusNotifierItem". message() has a sender only while a D-Bus call is being handled.
    const QString service = path ? message().service() : serviceOrPath;
    const QString item = service + (path ? serviceOrPath : QStringLiteral("/StatusNotifierItem"));
    if (!items_.contains(item)) {
        items_.append(item);
        owners_.addWatchedService(service);
    }
    std::printf("registered %s from %s\n", qPrintable(item), qPrintable(message().service()));
    std::fflush(stdout);
    // A repeated registration is announced again although the list keeps one entry.
    emit StatusNotifierItemRegistered(item);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {
    if (hostRegistered_) return;
    hostRegistered_ = true;
    emit StatusNotifierHostRegistered();
}

}  // namespace quavella::testing
