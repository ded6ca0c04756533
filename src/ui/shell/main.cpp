// The tray utility: one instance per user session, the controller on PipeWire (or, when no PipeWire server
// is reachable, on the demo world), the panel behind a tray icon, and the session-bus interface that
// `quavella ctl` talks to.

#include "audio/Log.h"
#include "model/ControllerPorts.h"
#include "platform/launchagent/LaunchAgentLoginItemService.h"
#include "platform/pipewire/PipeWireAudioServer.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/pipewire/PipeWireStreamApplications.h"
#include "platform/posix/AutostartLoginItemService.h"
#include "platform/posix/FilePreferenceStore.h"
#include "platform/posix/LinuxOSVersion.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/SystemClock.h"
#include "platform/qt/LogindSystemEvents.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtTimerScheduler.h"
#include "platform/qt/UnixSignalNotifier.h"
#include "platform/qt/WatchedLoginItemService.h"
#include "platform/sim/DemoRunningApplications.h"
#include "platform/sim/SimulatedAudioServer.h"
#include "ui/panel/Accessibility.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/BackendChoice.h"
#include "ui/shell/CommandLine.h"
#include "ui/control/ControlService.h"
#include "ui/panel/IconThemeChoice.h"
#include "ui/shell/SingleInstance.h"
#include "ui/i18n/Translations.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSessionManager>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace quavella;

QString pipeWireNote(PipeWireStatus status) {
    switch (status) {
    //: A line of the tray icon's tooltip, under the system output: the audio server the utility works on.
    case PipeWireStatus::running: return QObject::tr("PipeWire");
    //: A line of the tray icon's tooltip, under the system output: the audio server is there but does not answer.
    case PipeWireStatus::notResponding: return QObject::tr("PipeWire (server not responding)");
    case PipeWireStatus::unreachable: break;
    }
    //: A line of the tray icon's tooltip, under the system output: the audio server went away, the utility waits for it.
    return QObject::tr("PipeWire (server not reachable; reconnecting)");
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = CommandLine::handle(argc, argv)) return *status;
    const BackendChoiceResult backend =
        chooseBackend(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), std::getenv("QUAVELLA_BACKEND"));
    if (backend.error) {
        std::fprintf(stderr, "quavella: %s\n", backend.error->c_str());
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quavella"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quavella"));
    QApplication::setDesktopFileName(QStringLiteral("local.quavella.Quavella"));
    QApplication::setQuitOnLastWindowClosed(false);  // the panel closing is not the end
    // The user's language, before the first text is looked up.
    Translations translations = Translations::forUser();
    translations.install();
    Accessibility::install();  // before a screen reader first asks for the application
    IconThemeChoice::apply();  // app icons also where the desktop names no icon theme

    SingleInstance instance;
    switch (instance.claim()) {
        case SingleInstance::Claim::first: break;
        case SingleInstance::Claim::anotherRuns: return 0;  // the running instance shows its panel
        case SingleInstance::Claim::cannotCheck: return 1;  // two instances would fight over the same streams
    }

    // Asked to stop (by the session, systemd or a terminal): leave the event loop like Quit does, so that the
    // routes are torn down and every app plays normally again.
    UnixSignalNotifier stopSignals({SIGTERM, SIGINT});
    QObject::connect(&stopSignals, &UnixSignalNotifier::received, &app, &QCoreApplication::quit);

    QtMainQueue mainQueue;
    // PipeWire when a server answers (or when forced, then waiting for one); otherwise the demo world, said
    // in the tooltip (and why: chosen, or no server) so that nobody takes its devices for real ones.
    std::unique_ptr<PipeWireAudioServer> pipewire;
    if (backend.choice != BackendChoice::demo) {
        pipewire = std::make_unique<PipeWireAudioServer>(mainQueue);
        if (!pipewire->connected() && backend.choice == BackendChoice::automatic) pipewire.reset();
    }
    std::unique_ptr<SimulatedAudioServer> demo;
    std::unique_ptr<PipeWireStreamApplications> streams;
    std::unique_ptr<LinuxRunningApplications> linuxApplications;
    std::unique_ptr<DemoRunningApplications> demoApplications;
    RunningApplications* runningApplications = nullptr;
    ResponsibleProcesses* responsibleProcesses = nullptr;
    QString backendNote;
    AudioHardware* hardware = nullptr;
    if (pipewire) {
        hardware = pipewire.get();
        // Applications as the desktop knows them: desktop entries, sandboxes, scopes, and the streams' word.
        streams = std::make_unique<PipeWireStreamApplications>(*pipewire);
        linuxApplications = std::make_unique<LinuxRunningApplications>(LinuxDesktop::fromEnvironment(), *streams);
        runningApplications = linuxApplications.get();
        responsibleProcesses = linuxApplications.get();
        backendNote = pipeWireNote(pipewire->status());
        Log::info(pipewire->connected() ? "audio backend: PipeWire"
                                        : "audio backend: PipeWire (no server reachable yet; connecting when it is)");
    } else {
        demo = std::make_unique<SimulatedAudioServer>(mainQueue);
        demo->setJournalEnabled(false);  // the call journal is for tests; here it would only grow
        demo->populateDemoWorld();
        demo->startRealTime(std::chrono::milliseconds(10), 480);
        hardware = demo.get();
        demoApplications = std::make_unique<DemoRunningApplications>();
        runningApplications = demoApplications.get();
        responsibleProcesses = demoApplications.get();  // its helper plays for its browser
        backendNote = backend.choice == BackendChoice::demo
                          //: A line of the tray icon's tooltip, under the system output: the user asked for made-up devices.
                          ? QObject::tr("demo audio (chosen at start)")
                          //: A line of the tray icon's tooltip, under the system output: no audio server, so made-up devices.
                          : QObject::tr("demo audio (no audio server found)");
        Log::info(backend.choice == BackendChoice::demo ? "audio backend: demo world (chosen)"
                                                        : "audio backend: demo world (no PipeWire server reachable)");
    }

    auto defaults = FilePreferenceStore::fromEnvironment();
    // The store writes in the background: the last changes reach the disk before the utility quits, and before
    // the session ends (which may not wait for the quit).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&defaults] { defaults->flush(); });
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&defaults](QSessionManager&) { defaults->flush(); });
#endif
    QtTimerScheduler timers;
    LogindSystemEvents systemEvents;
    SystemClock clock;
    LinuxOSVersion osVersion;
    auto autostart = AutostartLoginItemService::fromEnvironment();
    // Another program (a session's settings, a file manager) may add or remove the entry while the panel is open.
    WatchedLoginItemService loginItems(*autostart, autostart->entryPath());
    PosixFileSystem fileSystem;
    LaunchAgentLoginItemService launchAgent(fileSystem);

    AppDelegate delegate(ControllerPorts{*hardware, *defaults, *runningApplications, *responsibleProcesses, mainQueue,
                                         timers, systemEvents, clock, osVersion, loginItems, launchAgent},
                         backendNote);
    if (pipewire)
        pipewire->setStatusListener([&delegate](PipeWireStatus status) { delegate.setBackendNote(pipeWireNote(status)); });
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, &AppDelegate::showPopover);
    delegate.applicationDidFinishLaunching();
    ControlService control(delegate.audio(), pipewire ? "pipewire" : "demo", [&delegate] { delegate.showPopover(); });
    control.registerOn(QDBusConnection::sessionBus());

    const int status = QApplication::exec();
    if (pipewire) pipewire->setStatusListener(nullptr);
    if (demo) demo->stopRealTime();
    return status;
}
