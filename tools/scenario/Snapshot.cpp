/*
 * Gathers the controller's properties, the stored preferences, the routes and the simulated
 * server's state into one JSON object, without changing the world. take needs a started
 * controller, which ScenarioWorld::check ensures before a "snapshot" step. Gains, volumes and
 * peaks go through number, because they may be infinite or NaN and JSON has no such numbers.
 */
#include "Snapshot.h"

#include "ScenarioWorld.h"

#include <algorithm>
#include <cmath>

namespace quavella::Snapshot {
namespace {

using nlohmann::json;

json optionalString(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

json settingJSON(const AppSetting& s) {
    return {{"volume", number(s.volume)},
            {"muted", s.muted},
            {"deviceUID", optionalString(s.deviceUID)},
            {"channels", rawValue(s.channels)}};
}

// Bytes is what remains once bool and string are ruled out; std::get throws if the value holds any
// other type.
json storeEntry(const std::string& key, const PreferenceValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return {{"type", "bool"}, {"value", *b}};
    if (const std::string* s = std::get_if<std::string>(&value)) return {{"type", "string"}, {"value", *s}};
    const Bytes& bytes = std::get<Bytes>(value);
    const std::string text(bytes.begin(), bytes.end());
    json entry = {{"type", "data"}, {"text", text}};
    // The settings document also as JSON, so that a reader sees its members without unescaping; null when it is not JSON.
    if (key == AudioController::kAppSettingsKey) entry["json"] = json::parse(text, nullptr, false);
    // With exceptions turned off, a failed parse yields a discarded value, which would print as
    // text that is not JSON. It is replaced by null here.
    if (entry.contains("json") && entry["json"].is_discarded()) entry["json"] = nullptr;
    return entry;
}

json serverJSON(const ScenarioWorld& world) {
    const SimulatedAudioServer& server = world.server();
    json defaultUID = nullptr;
    // The first match wins. The UID stays null when the default output is not among the devices
    // that the scenario plugged in.
    for (const auto& device : world.devices())
        if (device.id == server.defaultOutput() && defaultUID.is_null()) defaultUID = device.uid;

    json aggregates = json::array();
    for (AudioObjectID id : server.aggregateIDs()) {
        json entry = {{"running", server.isRunning(id)}};
        if (auto description = server.aggregateDescription(id)) {
            // A key appears in the entry only if the description has it with a string value, so
            // readers must allow for its absence.
            for (const char* key : {"master", "name"}) {
                auto it = description->find(key);
                if (it != description->end() && it->second.string()) entry[key] = *it->second.string();
            }
        }
        aggregates.push_back(entry);
    }
    // Sorting by content makes the output independent of the order in which the server lists the
    // aggregates; their IDs are not printed.
    std::sort(aggregates.begin(), aggregates.end());

    // Attempts of the calls that build and tear down routes, so that a reused route shows as no new calls.
    json calls = json::object();
    for (const SimJournalEntry& entry : server.journal()) {
        // Property access and listener calls are left out of the counts; any other call is
        // counted, including a kind added later.
        switch (entry.call) {
        case SimCall::getPropertyDataSize:
        case SimCall::getPropertyData:
        case SimCall::setPropertyData:
        case SimCall::addPropertyListener:
            break;
        default: {
            const std::string name(simCallName(entry.call));
            // The first call of a name finds no entry and gives 0 + 1. The count covers the whole
            // journal, not just the time since the last snapshot.
            calls[name] = calls.value(name, 0) + 1;
        }
        }
    }
    return {{"defaultOutputUID", defaultUID},
            {"calls", calls},
            {"liveTaps", server.liveTaps()},
            {"liveAggregates", server.liveAggregates()},
            {"liveIOProcs", server.liveIOProcs()},
            {"aggregates", aggregates}};
}

}  // namespace

// Widening a float to double is exact, so 0.1f prints as 0.10000000149011612 and not as 0.1.
json number(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return static_cast<double>(value);
}

json take(const ScenarioWorld& world) {
    // Dereferenced without a test: a caller other than the scenario's "snapshot" step must make
    // sure the controller exists.
    const AudioController& c = *world.controller();

    json devices = json::array();
    for (const auto& d : c.devices()) devices.push_back({{"id", d.id}, {"uid", d.uid}, {"name", d.name}});

    json apps = json::array();
    for (const auto& a : c.apps())
        apps.push_back({{"id", a.id}, {"name", a.name}, {"processObjectIDs", a.processObjectIDs},
                        {"isPlaying", a.isPlaying}});

    json settings = json::object();
    for (const auto& [key, setting] : c.settings()) settings[key] = settingJSON(setting);

    json store = json::object();
    for (const auto& [key, value] : world.store().values()) store[key] = storeEntry(key, value);

    json routes = json::object();
    // The gain and mode are independent single values, so relaxed loads are enough; nothing else
    // is read on the strength of them.
    for (const auto& [key, tap] : c.routes()) {
        routes[key] = {{"outputUID", tap->outputUID()},
                       {"processObjectIDs", tap->processObjectIDs()},
                       {"gain", number(tap->gainPtr()->load(std::memory_order_relaxed))},
                       {"mode", tap->modePtr()->load(std::memory_order_relaxed)}};
    }

    json played = json::object();
    for (const auto& device : world.devices()) {
        // Peaks are looked up by UID, so a second device with the same UID could not have figures
        // of its own here.
        if (played.contains(device.uid)) continue;  // the first of devices sharing a UID
        json peaks = json::array();
        for (float peak : world.server().peaks(device.uid)) peaks.push_back(number(peak));
        played[device.uid] = peaks;
    }

    return {{"devices", devices},
            {"defaultOutputUID", optionalString(c.defaultOutputUID())},
            {"apps", apps},
            {"settings", settings},
            {"lastError", optionalString(c.lastError())},
            {"keepOutput", c.keepOutput()},
            {"preferredOutputUID", optionalString(c.preferredOutputUID())},
            {"launchAtLogin", c.launchAtLogin()},
            {"store", store},
            {"routes", routes},
            {"server", serverJSON(world)},
            {"played", played}};
}

}  // namespace quavella::Snapshot
