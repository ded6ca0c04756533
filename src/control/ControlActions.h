#pragma once
// The scripted user actions, through the controller's own calls so that they are the panel's:
// stored, reconciled and shown at once. Each request is checked whole before anything changes.

#include "control/ControlFailure.h"
#include "model/AudioController.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quavella::ControlActions {

// (option, value) pairs as AppChange::parse takes them, applied in order in one update.
using Steps = std::vector<std::pair<std::string, std::string>>;

// Changes one app. Fails, changing nothing, on a malformed step, an app that AppLookup does not
// find, or an output UID that is not a listed device. Fails after the change when it left the
// controller with a new lastError (a route that could not be built).
std::optional<ControlFailure> setApp(AudioController& audio, const std::string& app, const Steps& steps);

// The system output picker: an unlisted UID fails and changes nothing.
std::optional<ControlFailure> selectSystemOutput(AudioController& audio, const std::string& uid);

// The launch-at-login switch: fails with the controller's lastError when the state did not follow.
std::optional<ControlFailure> setLaunchAtLogin(AudioController& audio, bool on);

}  // namespace quavella::ControlActions
