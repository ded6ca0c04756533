#pragma once
// A controller world for the widget tests: the simulated server and fakes of ControllerWorld, with
// helpers that let both queues run (the controller's manual queue and the Qt event loop).

#include "platform/sim/DemoApplication.h"
#include "support/ControllerWorld.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <string>

namespace quavella::testing {

class UiWorld : public ControllerWorld {
public:
    // Runs posted controller work and deferred view work until both are idle.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            queue.drain();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The demo world with its applications' records, as the utility runs it: the browser's helper plays for
    // the browser.
    void demo() {
        for (const DemoApplication& d : demoApplications()) {
            apps.set(d.pid, RunningApplication{d.bundlePath, d.bundleID, d.name, AppIcon{d.iconName}});
            if (d.responsiblePID != 0) responsible.set(d.pid, d.responsiblePID);
        }
        server.populateDemoWorld();
    }

    // Writes of the settings map to the store so far: one per update call.
    long settingsWrites() const {
        const auto& writes = store.writes();
        return std::count(writes.begin(), writes.end(), std::string(AudioController::kAppSettingsKey));
    }
};

inline QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace quavella::testing
