// fake_status_notifier_watcher [--no-host]: a StatusNotifierWatcher on the session bus, until killed.
// It prints "ready" once it owns the watcher's name. With --no-host no host shows the items until one
// registers (RegisterStatusNotifierHost).

#include "FakeStatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool withHost = !QCoreApplication::arguments().contains(QStringLiteral("--no-host"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    quavella::testing::FakeStatusNotifierWatcher watcher(bus, withHost);
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "cannot own the watcher's name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
