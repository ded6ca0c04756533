/*
 * Turns parsed JSON steps into calls on the simulated platform and, after "start", on the
 * controller. check compares a step with the present state and throws; apply then relies on both
 * StepParser's and check's guarantees, so it reads fields and dereferences lookups without testing
 * them again. devices_ and processes_ record what the steps added to the server, which lets check
 * find ID clashes and Snapshot list the devices. The clock moves through "advance" alone, and the
 * main queue is drained by "drain" and "advance".
 */
#include "ScenarioWorld.h"

#include "ScenarioError.h"
#include "Snapshot.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <sstream>

namespace quavella {
namespace {

using nlohmann::json;

// Relies on StepParser's version pattern. "14.2" stops after the minor number and leaves patch at
// its default; in "14.2.1" peek sees the second dot and patch becomes 1.
OperatingSystemVersion parseVersion(const std::string& text) {
    OperatingSystemVersion v;
    char dot = 0;
    std::istringstream in(text);
    in >> v.major >> dot >> v.minor;
    if (in.peek() == '.') in >> dot >> v.patch;
    return v;
}

// "value" sets both sides to the same level; without it, checkSignal has made sure that "left" and
// "right" are both there.
SimSignal parseSignal(const json& s) {
    const auto kind = s["kind"].get<std::string>();
    if (kind == "silence") return SimSignal::silence();
    const float left = s.contains("value") ? s["value"].get<float>() : s["left"].get<float>();
    const float right = s.contains("value") ? s["value"].get<float>() : s["right"].get<float>();
    if (kind == "constant") return SimSignal::constant(left, right);
    // sine takes one level, so the right side is set afterwards. A sine with left 0.5, right 0.2
    // and no frequency starts as sine(0.5, 440) and then gets 0.2 on the right.
    SimSignal signal = SimSignal::sine(left, s.value("frequency", 440.0));
    signal.right = right;
    return signal;
}

// The slider's double as single precision, without clamping; beyond the float range it is infinite.
float toFloat(double value) {
    // Casting a double outside the float range is undefined in C++, so it must be caught first:
    // 1e39 gives INFINITY and -1e39 gives -INFINITY.
    if (std::fabs(value) > FLT_MAX) return value > 0 ? INFINITY : -INFINITY;
    return static_cast<float>(value);
}

// The last return stands for "slay", the one other name that StepParser lets through.
std::uint32_t selectorNamed(const std::string& name) {
    if (name == "uid") return kAudioDevicePropertyDeviceUID;
    if (name == "name") return kAudioObjectPropertyName;
    return kAudioDevicePropertyStreamConfiguration;
}

// These steps dereference controller_, which is null until "start". An op added to apply that uses
// the controller belongs here too.
bool needsController(const std::string& op) {
    return op == "update" || op == "resetApps" || op == "selectSystemOutput" || op == "keepOutput" ||
           op == "launchAtLogin" || op == "snapshot";
}

// Listing "start" itself prevents a second controller from replacing the first. Ops in neither
// list, such as "device" or "cycles", work before and after the start.
bool onlyBeforeStart(const std::string& op) { return op == "version" || op == "store" || op == "start"; }

}  // namespace

// Members are initialised in the order they are declared, so home_ must stay ahead of fileSystem_
// in the class for its path to exist here.
ScenarioWorld::ScenarioWorld()
    : fileSystem_(home_.path(), home_.path() + "/Applications/Quavella.app/Contents/MacOS/Quavella") {}

// devices_ and processes_ are declared after controller_ and would be destroyed before it. The
// explicit reset gives up the controller while every other member is still alive.
ScenarioWorld::~ScenarioWorld() { controller_.reset(); }

// Devices and processes share one range of object IDs, so a new one of either kind is checked
// against both.
bool ScenarioWorld::knownObject(AudioObjectID id) const {
    return processes_.contains(id) ||
           std::any_of(devices_.begin(), devices_.end(), [id](const Device& d) { return d.id == id; });
}

void ScenarioWorld::check(const json& step) const {
    const auto op = step["op"].get<std::string>();
    if (needsController(op) && !controller_) throw ScenarioError("\"" + op + "\" needs a started controller");
    if (onlyBeforeStart(op) && controller_) throw ScenarioError("\"" + op + "\" only works before \"start\"");

    if (op == "device" && step.contains("id") && knownObject(step["id"].get<AudioObjectID>()))
        throw ScenarioError("object " + step["id"].dump() + " exists already");
    if ((op == "unplug" || op == "default") && !server_.deviceWithUID(step["uid"].get<std::string>()))
        throw ScenarioError("no device has the UID " + step["uid"].dump());
    if (op == "process" && knownObject(step["objectID"].get<AudioObjectID>()))
        throw ScenarioError("object " + step["objectID"].dump() + " exists already");
    if ((op == "playing" || op == "endProcess") && !processes_.contains(step["objectID"].get<AudioObjectID>()))
        throw ScenarioError("no process has the object ID " + step["objectID"].dump());
}

std::optional<json> ScenarioWorld::apply(const json& step) {
    const auto op = step["op"].get<std::string>();

    if (op == "version") {
        osVersion_.set(parseVersion(step["value"].get<std::string>()));
    } else if (op == "device") {
        SimDeviceSetup wanted;
        // Without an "id" this is 0, which StepParser never accepts from a scenario; the ID that
        // addDevice returns is the one used from here on.
        wanted.id = step.value("id", AudioObjectID{0});
        wanted.uid = step["uid"].get<std::string>();
        wanted.name = step["name"].get<std::string>();
        wanted.outputChannels = step["out"].get<std::vector<std::uint32_t>>();
        if (step.contains("in")) wanted.inputChannels = step["in"].get<std::vector<std::uint32_t>>();
        const AudioObjectID id = server_.addDevice(wanted);
        // This needs the ID from addDevice, so the device exists before its properties become
        // unreadable.
        for (const auto& property : step.value("unreadable", json::array()))
            server_.setUnreadable(id, selectorNamed(property.get<std::string>()));
        devices_.push_back({id, wanted.uid});
    } else if (op == "unplug") {
        // check has found a device with this UID, so the lookup has a value. The record is erased
        // by ID, not UID, because devices may share a UID and just this one was removed.
        const AudioObjectID id = *server_.deviceWithUID(step["uid"].get<std::string>());
        server_.removeDevice(id);
        std::erase_if(devices_, [id](const Device& d) { return d.id == id; });
    } else if (op == "default") {
        server_.setDefaultOutput(*server_.deviceWithUID(step["uid"].get<std::string>()));
    } else if (op == "process") {
        SimProcessSetup wanted;
        wanted.id = step["objectID"].get<AudioObjectID>();
        wanted.pid = step["pid"].get<std::int32_t>();
        // A missing "bundleID" and a null one both leave the field unset.
        if (step.contains("bundleID") && step["bundleID"].is_string())
            wanted.bundleID = step["bundleID"].get<std::string>();
        wanted.playing = step.value("playing", false);
        if (step.contains("signal")) wanted.signal = parseSignal(step["signal"]);
        processes_.insert(server_.addProcess(wanted));
    } else if (op == "playing") {
        server_.setProcessPlaying(step["objectID"].get<AudioObjectID>(), step["value"].get<bool>());
    } else if (op == "endProcess") {
        const auto id = step["objectID"].get<AudioObjectID>();
        server_.removeProcess(id);
        processes_.erase(id);
    } else if (op == "app") {
        RunningApplication app;
        if (step.contains("bundlePath")) app.bundlePath = step["bundlePath"].get<std::string>();
        if (step.contains("bundleID")) app.bundleIdentifier = step["bundleID"].get<std::string>();
        if (step.contains("name")) app.localizedName = step["name"].get<std::string>();
        // The icon is identified by the bundle path, or by a generic name when the step gave no
        // path.
        if (step.value("icon", false)) app.icon = AppIcon{app.bundlePath.value_or("application-x-executable")};
        runningApps_.set(step["pid"].get<std::int32_t>(), app);
    } else if (op == "responsible") {
        responsible_.set(step["pid"].get<std::int32_t>(), step["is"].get<std::int32_t>());
    } else if (op == "store") {
        const auto key = step["key"].get<std::string>();
        // StepParser has made sure that exactly one of "bool", "string" and "data" is present, so
        // one of these three tests succeeds.
        if (step.contains("bool")) store_.setObject(key, PreferenceValue(step["bool"].get<bool>()));
        if (step.contains("string")) store_.setObject(key, PreferenceValue(step["string"].get<std::string>()));
        if (step.contains("data")) {
            // The value is stored as the bytes of the text, whether or not that text is JSON.
            const auto text = step["data"].get<std::string>();
            store_.setObject(key, PreferenceValue(Bytes(text.begin(), text.end())));
        }
    } else if (op == "fail") {
        // The name can be dereferenced because checkField looked it up in the same way. Without
        // "times" the failure is set for one call.
        server_.failNext(*simCallNamed(step["call"].get<std::string>()), step["status"].get<OSStatus>(),
                         step.value("times", 1));
    } else if (op == "start") {
        controller_ = AudioController::create(ControllerPorts{server_, store_, runningApps_, responsible_,
                                                              mainQueue_, timers_, events_, clock_, osVersion_,
                                                              loginItems_, launchAgent_});
    } else if (op == "drain") {
        mainQueue_.drain();
    } else if (op == "advance") {
        // The clock moves first so that timers due by the new time fire, and the drain comes last
        // so that work they post runs within the same step.
        clock_.advance(std::chrono::duration<double>(step["seconds"].get<double>()));
        timers_.fireDue();
        mainQueue_.drain();
    } else if (op == "wake") {
        // The event steps do not drain the queue; work posted in response waits for a later
        // "drain" or "advance".
        events_.send(SystemEvent::woke);
    } else if (op == "sessionActive") {
        events_.send(SystemEvent::sessionBecameActive);
    } else if (op == "screensWake") {
        events_.send(SystemEvent::screensWoke);
    } else if (op == "update") {
        update(step);
    } else if (op == "resetApps") {
        controller_->resetApps();
    } else if (op == "selectSystemOutput") {
        controller_->selectSystemOutput(step["uid"].get<std::string>());
    } else if (op == "keepOutput") {
        controller_->setKeepOutput(step["value"].get<bool>());
    } else if (op == "launchAtLogin") {
        controller_->setLaunchAtLogin(step["value"].get<bool>());
    } else if (op == "cycles") {
        // Peaks start afresh, so the "played" part of a snapshot covers the latest "cycles" step
        // and not the earlier ones.
        server_.resetPeaks();
        server_.runCycles(step["n"].get<int>(), step["frames"].get<std::uint32_t>());
    } else if (op == "snapshot") {
        return Snapshot::take(*this);
    }
    // An empty result tells ScenarioRunner to print nothing.
    return std::nullopt;
}

// Builds one change from the step's single choice field and hands it to the controller together
// with the app it applies to.
void ScenarioWorld::update(const json& step) {
    const auto key = step["app"].get<std::string>();
    // When the controller lists no app with this key, the bare entry made from the key is used, so
    // a setting can be changed for an app that is not listed.
    AudioApp app{key, key, std::nullopt, {}, false};
    for (const auto& listed : controller_->apps())
        if (listed.id == key) app = listed;

    AudioController::Mutation mutate;
    if (step.contains("volume")) {
        const float volume = toFloat(step["volume"].get<double>());
        mutate = [volume](AppSetting& s) { s.volume = volume; };
    } else if (step.contains("muted")) {
        const bool muted = step["muted"].get<bool>();
        mutate = [muted](AppSetting& s) { s.muted = muted; };
    } else if (step.contains("toggleMute")) {
        // This flips whatever the setting holds when the controller runs the change, unlike
        // "muted", which carries a fixed value.
        mutate = [](AppSetting& s) { s.muted = !s.muted; };
    } else if (step.contains("deviceUID")) {
        // As the row's output picker: the empty tag means "System output".
        std::optional<std::string> uid;
        // Null and the empty string both leave uid unset.
        if (step["deviceUID"].is_string() && !step["deviceUID"].get<std::string>().empty())
            uid = step["deviceUID"].get<std::string>();
        mutate = [uid](AppSetting& s) { s.deviceUID = uid; };
    } else {
        // The mode can be dereferenced because StepParser limits "channels" to 0, 1 or 2, and one
        // of the choice fields must be present, so this branch has it.
        const auto mode = *channelModeFromRaw(step["channels"].get<std::int32_t>());
        mutate = [mode](AppSetting& s) { s.channels = mode; };
    }
    controller_->update(app, mutate);
}

}  // namespace quavella
