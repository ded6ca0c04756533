#include "control/AppChange.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quavella {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr const char* kVolumeForms =
    "--volume takes a number from 0 to 1.5 or a percentage: 0.5 or 50% sets it, +5% or -0.1 changes it";

// "0.5", "50%", "+5%", "-0.1", ".5": a sign makes it a step. A bare number is a factor, so at most 1.5 (a "5"
// is far more likely a percentage without its sign than a wish for the maximum); a percentage may be any size
// and is held to the range when it is applied. Any number of digits, no exponents, no "inf" or "nan".
std::optional<AppChange> parseVolume(std::string_view text, std::string& error) {
    const std::string written(text);
    const std::string quoted = "\"" + written + "\"";
    AppChange change;
    change.kind = AppChange::Kind::volume;
    double sign = 1.0;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        change.relative = true;
        sign = text.front() == '-' ? -1.0 : 1.0;
        text.remove_prefix(1);
    }
    const bool percent = !text.empty() && text.back() == '%';
    if (percent) text.remove_suffix(1);

    const auto point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const bool digitsOnly =
        std::all_of(whole.begin(), whole.end(), isDigit) && std::all_of(fraction.begin(), fraction.end(), isDigit);
    if (!digitsOnly || whole.size() + fraction.size() == 0) {
        error = std::string(kVolumeForms) + "; not " + quoted;
        return std::nullopt;
    }
    // Leading zeros, and digits far beyond the slider's resolution, change nothing; past a million percent
    // every value is the maximum anyway.
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    const std::string digits = (whole.size() > 7 ? std::string("9999999") : std::string(whole.empty() ? "0" : whole)) +
                               "." + std::string(fraction.substr(0, 12)) + "0";
    double number = 0.0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (status != std::errc() || end != digits.data() + digits.size()) {
        error = std::string(kVolumeForms) + "; not " + quoted;
        return std::nullopt;
    }
    if (!percent && number > AppChange::kMaxVolume) {
        error = std::string(kVolumeForms) + "; not " + quoted + " (for percent, write " + written + "%)";
        return std::nullopt;
    }
    change.amount = sign * (percent ? number / 100.0 : number);
    return change;
}

std::optional<AppChange::Switch> parseSwitch(std::string_view text) {
    if (text == "on") return AppChange::Switch::on;
    if (text == "off") return AppChange::Switch::off;
    if (text == "toggle") return AppChange::Switch::toggle;
    return std::nullopt;
}

std::optional<ChannelMode> parseChannels(std::string_view text) {
    if (text == "stereo") return ChannelMode::stereo;
    if (text == "left") return ChannelMode::left;
    if (text == "right") return ChannelMode::right;
    return std::nullopt;
}

}  // namespace

std::optional<AppChange> AppChange::parse(std::string_view option, std::string_view value, std::string& error) {
    AppChange change;
    if (option == "volume") {
        if (auto volume = parseVolume(value, error)) return volume;
    } else if (option == "mute") {
        change.kind = Kind::mute;
        if (auto mute = parseSwitch(value)) {
            change.mute = *mute;
            return change;
        }
        error = "--mute takes on, off or toggle, not \"" + std::string(value) + "\"";
    } else if (option == "output") {
        change.kind = Kind::output;
        if (value == "system") return change;
        if (!value.empty()) {
            change.deviceUID = std::string(value);
            return change;
        }
        error = "--output takes a device UID or system";
    } else if (option == "channels") {
        change.kind = Kind::channels;
        if (auto channels = parseChannels(value)) {
            change.channels = *channels;
            return change;
        }
        error = "--channels takes stereo, left or right, not \"" + std::string(value) + "\"";
    } else {
        error = "unknown option \"" + std::string(option) + "\" (volume, mute, output or channels)";
    }
    return std::nullopt;
}

void AppChange::apply(AppSetting& setting) const {
    switch (kind) {
        case Kind::volume: {
            // A step from a volume that is not a number starts from the default.
            const double current = std::isfinite(setting.volume) ? setting.volume : 1.0;
            const double target = std::clamp((relative ? current : 0.0) + amount, 0.0, kMaxVolume);
            // On the slider's grid, so that steps of 5% from 50% land on exactly 1.0 and drop the entry.
            setting.volume = static_cast<float>(std::round(target * kVolumeSteps) / kVolumeSteps);
            break;
        }
        case Kind::mute: setting.muted = mute == Switch::toggle ? !setting.muted : mute == Switch::on; break;
        case Kind::output: setting.deviceUID = deviceUID; break;
        case Kind::channels: setting.channels = channels; break;
    }
}

}  // namespace quavella
