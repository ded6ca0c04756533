/*
 * Turns scripted requests into calls on the controller and reports a ControlFailure, or nothing on
 * success. Apps and device UIDs are checked against the controller's current lists before a call
 * that changes them is made. For an app change and the login switch, the outcome is then judged
 * from the controller's state after the call: a new lastError, or the switch read back.
 */
#include "control/ControlActions.h"

#include "control/AppChange.h"
#include "control/AppLookup.h"

#include <algorithm>

namespace quavella::ControlActions {
namespace {

bool listed(const AudioController& audio, const std::string& uid) {
    const auto& devices = audio.devices();
    return std::any_of(devices.begin(), devices.end(), [&](const OutputDevice& d) { return d.uid == uid; });
}

std::string deviceList(const AudioController& audio) {
    std::string text;
    for (const OutputDevice& device : audio.devices()) {
        if (!text.empty()) text += ", ";
        text += device.uid + " (" + device.name + ")";
    }
    return text.empty() ? "there are none" : "the devices are " + text;
}

ControlFailure unknownDevice(const AudioController& audio, const std::string& uid) {
    return {ControlFailure::Kind::unknownDevice, "Unknown device \"" + uid + "\"; " + deviceList(audio)};
}

}  // namespace

std::optional<ControlFailure> setApp(AudioController& audio, const std::string& app, const Steps& steps) {
    // Every step is parsed before the app is even looked up, so a good first step followed by a
    // bad second one leaves the controller untouched.
    std::vector<AppChange> changes;
    for (const auto& [option, value] : steps) {
        std::string error;
        auto change = AppChange::parse(option, value, error);
        if (!change) return ControlFailure{ControlFailure::Kind::invalidArgument, error};
        changes.push_back(std::move(*change));
    }
    if (changes.empty()) return ControlFailure{ControlFailure::Kind::invalidArgument, "no change given"};

    const AppLookup::Match match = AppLookup::find(audio.apps(), app);
    if (!match.app) return ControlFailure{ControlFailure::Kind::unknownApp, match.error};
    // A step to "system" carries no UID and passes here; only a named device must be listed.
    for (const AppChange& change : changes)
        if (change.deviceUID && !listed(audio, *change.deviceUID)) return unknownDevice(audio, *change.deviceUID);

    // A copy: the update's observers may see the list replaced.
    const AudioApp target = *match.app;
    // Taken as a copy before the update, to be compared with the message found afterwards.
    const std::optional<std::string> errorBefore = audio.lastError();
    // The steps work on one setting in turn, each seeing the result of the one before: from 0.5,
    // "+5%" given twice reaches 0.6.
    audio.update(target, [&](AppSetting& setting) {
        for (const AppChange& change : changes) change.apply(setting);
    });
    // An error that was showing already is not this request's failure.
    if (audio.lastError() && audio.lastError() != errorBefore)
        return ControlFailure{ControlFailure::Kind::failed, *audio.lastError()};
    return std::nullopt;
}

std::optional<ControlFailure> selectSystemOutput(AudioController& audio, const std::string& uid) {
    if (!listed(audio, uid)) return unknownDevice(audio, uid);
    audio.selectSystemOutput(uid);
    return std::nullopt;
}

std::optional<ControlFailure> setLaunchAtLogin(AudioController& audio, bool on) {
    audio.setLaunchAtLogin(on);
    // The state is read back to decide; when it is already as asked, the request succeeds whatever
    // lastError holds.
    if (audio.launchAtLogin() == on) return std::nullopt;
    return ControlFailure{
        ControlFailure::Kind::failed,
        audio.lastError().value_or(on ? "Launch at login: not enabled" : "Launch at login: still enabled")};
}

}  // namespace quavella::ControlActions
