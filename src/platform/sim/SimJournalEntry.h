#pragma once
// One call the simulated server answered, as its journal keeps it.

#include "audio/AudioTypes.h"
#include "platform/sim/SimCall.h"

namespace quavella {

struct SimJournalEntry {
    SimCall call;
    AudioObjectID object;  // the object the call was about (device, tap, aggregate); 0 when none
    OSStatus status;
};

}  // namespace quavella
