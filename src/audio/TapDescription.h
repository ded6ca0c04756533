#pragma once
// What a process tap captures and how it treats the captured processes.

#include "audio/AudioTypes.h"

#include <string>
#include <vector>

namespace quavella {

enum class TapMuteBehavior : std::int32_t {
    unmuted = 0,
    muted = 1,
    mutedWhenTapped = 2,  // the processes' own playback is silent while the tap is read
};

struct TapDescription {
    std::vector<AudioObjectID> processes;  // process objects whose audio is captured
    bool stereoMixdown = false;            // mix the processes down to two channels
    std::string uuid;                      // canonical upper-case UUID text
    TapMuteBehavior muteBehavior = TapMuteBehavior::unmuted;
    bool isPrivate = false;                // visible to the creating process only

    // A stereo mixdown of the given processes, the only kind the routes build.
    static TapDescription stereoMixdownOfProcesses(std::vector<AudioObjectID> processObjectIDs) {
        TapDescription d;
        d.processes = std::move(processObjectIDs);
        d.stereoMixdown = true;
        return d;
    }
};

}  // namespace quavella
