#pragma once

#include "routes/ChannelMode.h"

#include <optional>
#include <string>

namespace quavella {

// One application's customisation; the default record stands for every app without an entry.
struct AppSetting {
    float volume = 1.0f;
    bool muted = false;
    std::optional<std::string> deviceUID;  // none: follow the system output
    ChannelMode channels = ChannelMode::stereo;

    // Volumes compare as floats, so a NaN volume equals nothing.
    friend bool operator==(const AppSetting&, const AppSetting&) = default;

    bool isDefault() const { return *this == AppSetting{}; }
};

}  // namespace quavella
