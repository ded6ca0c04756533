/*
 * Writes the controller's state as JSON, and turns such a document back into a text table. The
 * table is built from the document alone, without a controller, so fields may be missing or of the
 * wrong type; small helpers map those to a default instead of failing. Strings are compared as
 * they stand in the document and escaped only when they go into a cell, before the column widths
 * are measured.
 */
#include "control/StatusDocument.h"

#include "control/TerminalText.h"
#include "model/VolumePercent.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quavella::StatusDocument {
namespace {

using Json = nlohmann::ordered_json;

Json optional(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// The float's shortest decimal form, so that 0.55 reads 0.55 and not 0.550000011920929.
Json volume(float value) {
    // JSON has no infinity or NaN, so such a volume is written as null, which the table shows as
    // "--%".
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    const auto [end, status] = std::to_chars(text, text + sizeof text, value);
    if (status != std::errc()) return static_cast<double>(value);
    // to_chars writes no terminator, which strtod needs, hence the std::string in between.
    return std::strtod(std::string(text, end).c_str(), nullptr);
}

const char* channelName(ChannelMode mode) {
    switch (mode) {
        case ChannelMode::left: return "left";
        case ChannelMode::right: return "right";
        // Stereo leaves the switch for the return below, which also covers a value outside the
        // enum.
        case ChannelMode::stereo: break;
    }
    return "stereo";
}

// --- The table -----------------------------------------------------------------------------------

std::size_t width(const std::string& text) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and add nothing, so "é", two bytes long,
    // counts as 1.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;  // code points, not bytes
    return n;
}

// Left-aligned columns two spaces apart; the last column is not padded.
std::string columns(const std::vector<std::vector<std::string>>& rows) {
    // The widths need a full pass before the first line is built, as the last row may hold the
    // longest cell.
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // This only ever grows, so rows may differ in length; a new column starts at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // In a column 6 wide, a cell of 3 gets 5 spaces. The subtraction cannot wrap, since
            // widths[i] is the maximum over these same rows.
            if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

// The type is tested first because get would throw on null or a number.
std::string text(const Json& value, const std::string& absent = "") {
    return value.is_string() ? value.get<std::string>() : absent;
}

// A text as the terminal is to show it: names and UIDs come from other programs.
std::string shown(const Json& value, const std::string& absent = "") {
    return TerminalText::escaped(text(value, absent));
}

// Anything but a JSON true counts as off, including null and the string "true".
bool flag(const Json& value) { return value.is_boolean() && value.get<bool>(); }

std::string onOff(const Json& value) { return flag(value) ? "on" : "off"; }

// As the panel shows it; the volume in the document is the setting's float, widened.
std::string percent(const Json& value) {
    if (!value.is_number()) return "--%";
    const VolumePercent percent = VolumePercent::of(static_cast<float>(value.get<double>()));
    switch (percent.kind) {
        case VolumePercent::Kind::notFinite: return "--%";
        case VolumePercent::Kind::above: return ">" + std::to_string(VolumePercent::kShownBound) + "%";
        case VolumePercent::Kind::below: return "<-" + std::to_string(VolumePercent::kShownBound) + "%";
        case VolumePercent::Kind::number: break;
    }
    return std::to_string(percent.value) + "%";
}

}  // namespace

std::string json(const AudioController& audio, std::string_view backend) {
    // Starts as an array and not as null, so that an empty list is written as [].
    Json devices = Json::array();
    for (const OutputDevice& device : audio.devices()) devices.push_back({{"uid", device.uid}, {"name", device.name}});

    Json apps = Json::array();
    for (const AudioApp& app : audio.apps()) {
        const AppSetting setting = audio.setting(app.id);
        apps.push_back({{"key", app.id},
                        {"name", app.name},
                        {"icon", app.icon ? Json(app.icon->source) : Json(nullptr)},
                        {"isPlaying", app.isPlaying},
                        {"volume", volume(setting.volume)},
                        {"muted", setting.muted},
                        {"output", optional(setting.deviceUID)},
                        {"channels", channelName(setting.channels)}});
    }

    const Json status = {{"backend", std::string(backend)},
                         {"devices", std::move(devices)},
                         {"defaultOutputUID", optional(audio.defaultOutputUID())},
                         {"apps", std::move(apps)},
                         {"keepOutput", audio.keepOutput()},
                         {"preferredOutputUID", optional(audio.preferredOutputUID())},
                         {"launchAtLogin", audio.launchAtLogin()},
                         {"lastError", optional(audio.lastError())}};
    // The -1 keeps the output on one line. A name may hold bytes that are not valid UTF-8; replace
    // writes U+FFFD for them, where the default handler would throw.
    return status.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> table(std::string_view document) {
    // With exceptions turned off, malformed text yields a discarded value, which fails the
    // is_object test as well. That test must precede the calls to value, which throw on anything
    // but an object.
    const Json status = Json::parse(document, nullptr, false);
    if (!status.is_object()) return std::nullopt;

    const Json devices = status.value("devices", Json::array());
    const std::string defaultUID = text(status.value("defaultOutputUID", Json()));
    // Gives an empty string when no listed device has the UID; the app rows take that as a
    // disconnected device.
    auto deviceName = [&](const std::string& uid) -> std::string {
        for (const Json& device : devices)
            if (device.is_object() && text(device.value("uid", Json())) == uid)
                return text(device.value("name", Json()));
        return {};
    };

    std::string systemOutput = "none";
    if (!defaultUID.empty())
        systemOutput = TerminalText::escaped(deviceName(defaultUID) + " (" + defaultUID + ")");
    std::string keep = onOff(status.value("keepOutput", Json()));
    if (const std::string preferred = text(status.value("preferredOutputUID", Json())); !preferred.empty())
        keep += ", preferred " + TerminalText::escaped(preferred);

    std::string out = columns({{"Backend", shown(status.value("backend", Json()), "unknown")},
                               {"System output", systemOutput},
                               {"Keep output", keep},
                               {"Launch at login", onOff(status.value("launchAtLogin", Json()))}});

    std::vector<std::vector<std::string>> deviceRows = {{"DEVICE", "UID"}};
    for (const Json& device : devices) {
        // Skipped because value would throw on such an entry and cost the whole table.
        if (!device.is_object()) continue;
        // Kept unescaped for the comparison with defaultUID, which is unescaped too.
        const std::string uid = text(device.value("uid", Json()));
        deviceRows.push_back({shown(device.value("name", Json())),
                              TerminalText::escaped(uid) + (uid == defaultUID ? "  (system output)" : "")});
    }
    // The header is already one row, so only a second one means that there is a device to list.
    out += "\n" + (deviceRows.size() > 1 ? columns(deviceRows) : std::string("No output devices.\n"));

    std::vector<std::vector<std::string>> appRows = {{"APP", "KEY", "VOLUME", "MUTE", "OUTPUT", "CHANNELS", "PLAYING"}};
    for (const Json& app : status.value("apps", Json::array())) {
        if (!app.is_object()) continue;
        std::string output = "System output";
        // Null or a missing field means that the app follows the system output, and the preset
        // text stays.
        if (const std::string uid = text(app.value("output", Json())); !uid.empty()) {
            const std::string name = deviceName(uid);
            // A setting can name a device that is not listed; with no name to show, the UID tells
            // the user which one is meant.
            output = TerminalText::escaped(name.empty() ? "Disconnected device (" + uid + ")" : name);
        }
        appRows.push_back({shown(app.value("name", Json())), shown(app.value("key", Json())),
                           percent(app.value("volume", Json())), onOff(app.value("muted", Json())), output,
                           shown(app.value("channels", Json()), "stereo"),
                           flag(app.value("isPlaying", Json())) ? "yes" : "no"});
    }
    out += "\n" +
           (appRows.size() > 1 ? columns(appRows) : std::string("No apps: play some audio and they show up here.\n"));

    // Added only when there is a message; otherwise the text ends with the apps.
    if (const std::string error = text(status.value("lastError", Json())); !error.empty())
        out += "\nLast error: " + TerminalText::escaped(error) + "\n";
    return out;
}

}  // namespace quavella::StatusDocument
