#pragma once
// A process tap of the simulated server.

#include "audio/AudioTypes.h"
#include "audio/TapDescription.h"

namespace quavella {

struct SimTap {
    AudioObjectID id = 0;
    TapDescription description;
};

}  // namespace quavella
