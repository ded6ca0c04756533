#pragma once
// What the controller is given to reach the outside world.

#include "audio/AudioHardware.h"
#include "audio/MainQueue.h"
#include "model/LoginItemService.h"
#include "model/OSVersion.h"
#include "model/PreferenceStore.h"
#include "model/ResponsibleProcesses.h"
#include "model/RunningApplications.h"
#include "model/SystemEvents.h"
#include "model/TimerScheduler.h"
#include "model/WallClock.h"

namespace quavella {

struct ControllerPorts {
    AudioHardware& hardware;
    PreferenceStore& defaults;
    RunningApplications& runningApplications;
    ResponsibleProcesses& responsibleProcesses;  // whose application a helper process plays for
    MainQueue& mainQueue;
    TimerScheduler& timers;
    SystemEvents& systemEvents;
    WallClock& clock;
    OSVersion& osVersion;
    LoginItemService& loginItems;
    // Launch at login on systems older than the login-item service (the per-user launch agent file).
    LoginItemService& launchAgent;
};

}  // namespace quavella
