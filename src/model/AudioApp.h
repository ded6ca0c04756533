#pragma once

#include "audio/AudioTypes.h"
#include "model/AppIcon.h"

#include <optional>
#include <string>
#include <vector>

namespace quavella {

// One row of the application list.
struct AudioApp {
    std::string id;  // the app key: bundle identifier, or "pid:" and a process ID
    std::string name;
    std::optional<AppIcon> icon;
    std::vector<AudioObjectID> processObjectIDs;  // ascending
    bool isPlaying = false;

    friend bool operator==(const AudioApp&, const AudioApp&) = default;
};

}  // namespace quavella
