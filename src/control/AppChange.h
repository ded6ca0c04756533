#pragma once
// One step of a scripted change to an app's setting, as `quavella ctl set` and the D-Bus interface
// take it: an option and its text ("volume" "+5%", "mute" "toggle", "output" "system", "channels"
// "left"). Steps are parsed whole before any is applied, so a bad step changes nothing.

#include "model/AppSetting.h"

#include <optional>
#include <string>
#include <string_view>

namespace quavella {

struct AppChange {
    enum class Kind { volume, mute, output, channels };
    enum class Switch { on, off, toggle };

    // The slider's range and resolution; scripted volumes land on the same values.
    static constexpr double kMaxVolume = 1.5;
    static constexpr double kVolumeSteps = 10000.0;

    Kind kind = Kind::volume;
    double amount = 0.0;    // volume: the new value, or the step when relative
    bool relative = false;  // volume: written with a sign ("+5%", "-0.1")
    Switch mute = Switch::on;
    std::optional<std::string> deviceUID;  // output: none follows the system output
    ChannelMode channels = ChannelMode::stereo;

    // Option is "volume", "mute", "output" or "channels". Nothing, with a one-line reason, when the
    // option or its value is not one of those documented.
    static std::optional<AppChange> parse(std::string_view option, std::string_view value, std::string& error);

    void apply(AppSetting& setting) const;
};

}  // namespace quavella
