#pragma once
// What the controller is given to reach the outside world.

#include "audio/AudioHardware.h"
#include "audio/MainQueue.h"
#include "model/FileSystem.h"
#include "model/LoginItemService.h"
#include "model/OSVersion.h"
#include "model/PreferenceStore.h"
#include "model/RunningApplications.h"
#include "model/SystemEvents.h"
#include "model/TimerScheduler.h"
#include "model/WallClock.h"

namespace quavella {

struct ControllerPorts {
    AudioHardware& hardware;
    PreferenceStore& defaults;
    RunningApplications& runningApplications;
    MainQueue& mainQueue;
    TimerScheduler& timers;
    SystemEvents& systemEvents;
    WallClock& clock;
    OSVersion& osVersion;
    LoginItemService& loginItems;
    FileSystem& fileSystem;
};

}  // namespace quavella
