// The tray utility: one instance per user session, the controller on the demo audio world, the panel
// behind a tray icon, and the session-bus interface that `quavella ctl` talks to.

#include "model/ControllerPorts.h"
#include "platform/launchagent/LaunchAgentLoginItemService.h"
#include "platform/posix/AutostartLoginItemService.h"
#include "platform/posix/FilePreferenceStore.h"
#include "platform/posix/LinuxOSVersion.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/SystemClock.h"
#include "platform/sim/DemoRunningApplications.h"
#include "platform/qt/LogindSystemEvents.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtTimerScheduler.h"
#include "platform/qt/UnixSignalNotifier.h"
#include "platform/sim/SimulatedAudioServer.h"
#include "ui/AppDelegate.h"
#include "ui/CommandLine.h"
#include "ui/ControlService.h"
#include "ui/SingleInstance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSessionManager>

#include <chrono>
#include <csignal>

int main(int argc, char** argv) {
    using namespace quavella;
    if (auto status = CommandLine::handle(argc, argv)) return *status;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quavella"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quavella"));
    QApplication::setDesktopFileName(QStringLiteral("local.quavella.Quavella"));
    QApplication::setQuitOnLastWindowClosed(false);  // the panel closing is not the end

    SingleInstance instance;
    if (!instance.claim()) return 0;  // the running instance shows its panel

    // Asked to stop (by the session, systemd or a terminal): leave the event loop like Quit does.
    UnixSignalNotifier stopSignals({SIGTERM, SIGINT});
    QObject::connect(&stopSignals, &UnixSignalNotifier::received, &app, &QCoreApplication::quit);

    QtMainQueue mainQueue;
    // No real audio server backend exists yet, so the utility always runs on the demo world and says
    // so in its tooltip: nobody should take the demo devices for real ones.
    SimulatedAudioServer server(mainQueue);
    server.setJournalEnabled(false);  // the call journal is for tests; here it would only grow
    server.populateDemoWorld();
    server.startRealTime(std::chrono::milliseconds(10), 480);
    const QString backendNote = QObject::tr("demo audio (no audio server found)");

    auto defaults = FilePreferenceStore::fromEnvironment();
    // The store writes in the background: the last changes reach the disk before the utility quits, and before
    // the session ends (which may not wait for the quit).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&defaults] { defaults->flush(); });
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&defaults](QSessionManager&) { defaults->flush(); });
#endif
    DemoRunningApplications runningApplications;
    QtTimerScheduler timers;
    LogindSystemEvents systemEvents;
    SystemClock clock;
    LinuxOSVersion osVersion;
    auto loginItems = AutostartLoginItemService::fromEnvironment();
    PosixFileSystem fileSystem;
    LaunchAgentLoginItemService launchAgent(fileSystem);

    AppDelegate delegate(ControllerPorts{server, *defaults, runningApplications, mainQueue, timers, systemEvents,
                                         clock, osVersion, *loginItems, launchAgent},
                         backendNote);
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, &AppDelegate::showPopover);
    delegate.applicationDidFinishLaunching();
    ControlService control(delegate.audio(), "demo", [&delegate] { delegate.showPopover(); });
    control.registerOn(QDBusConnection::sessionBus());

    const int status = QApplication::exec();
    server.stopRealTime();
    return status;
}
