#include "model/SettingsDocument.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quavella::SettingsDocument {

namespace {

using Json = nlohmann::json;


std::optional<float> readVolume(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    double number = value.get<double>();
    if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) return std::nullopt;  // also NaN
    return static_cast<float>(number);
}

std::optional<ChannelMode> readChannels(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        std::int64_t raw = value.get<std::int64_t>();
        if (raw < std::numeric_limits<std::int32_t>::min() || raw > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return channelModeFromRaw(static_cast<std::int32_t>(raw));
    }
    if (value.is_number_unsigned()) {
        std::uint64_t raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
        return channelModeFromRaw(static_cast<std::int32_t>(raw));
    }
    return std::nullopt;  // floats such as 1.5 are not integers
}

std::optional<AppSetting> readRecord(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    AppSetting setting;
    if (auto it = object.find("volume"); it != object.end() && !it->is_null()) {
        auto volume = readVolume(*it);
        if (!volume) return std::nullopt;
        setting.volume = *volume;
    }
    if (auto it = object.find("muted"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        setting.muted = it->get<bool>();
    }
    if (auto it = object.find("deviceUID"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        setting.deviceUID = it->get<std::string>();
    }
    if (auto it = object.find("channels"); it != object.end() && !it->is_null()) {
        auto channels = readChannels(*it);
        if (!channels) return std::nullopt;
        setting.channels = *channels;
    }
    return setting;
}

// The double whose shortest text is the float's shortest text (0.45f is written 0.45, not 0.44999998807907104),
// so that a person reading the file sees the value they set. It must still read back as the same float, and
// stay within the range the reader accepts (the shortest text of FLT_MAX is a double just above it).
double readableVolume(float volume) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, volume);
    double number = 0;
    const auto read = std::from_chars(text, written.ptr, number);
    if (written.ec != std::errc() || read.ec != std::errc() || static_cast<float>(number) != volume ||
        !(std::fabs(number) <= static_cast<double>(FLT_MAX))) {
        return static_cast<double>(volume);
    }
    return number;
}

}  // namespace

std::optional<SettingsMap> parse(std::string_view utf8) {
    try {
        // Without exceptions a syntax error, including ill-formed UTF-8, yields a discarded value.
        Json document = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
        if (!document.is_object()) return std::nullopt;
        SettingsMap settings;
        for (const auto& [key, value] : document.items()) {
            auto setting = readRecord(value);
            if (!setting) return std::nullopt;
            settings.emplace(key, std::move(*setting));
        }
        return settings;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> serialize(const SettingsMap& settings) {
    Json document = Json::object();
    for (const auto& [key, setting] : settings) {
        if (!std::isfinite(setting.volume)) return std::nullopt;
        Json record = {{"volume", readableVolume(setting.volume)},
                       {"muted", setting.muted},
                       {"channels", rawValue(setting.channels)}};
        if (setting.deviceUID) record["deviceUID"] = *setting.deviceUID;
        document[key] = std::move(record);
    }
    try {
        return document.dump();
    } catch (const Json::exception&) {
        return std::nullopt;  // a key or device UID that is not valid UTF-8
    }
}

}  // namespace quavella::SettingsDocument
