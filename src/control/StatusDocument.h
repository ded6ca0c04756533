#pragma once
// The state a script reads, as one JSON object (the D-Bus Status reply, `quavella ctl status --json`):
// backend, devices [{uid, name}], defaultOutputUID, apps in display order [{key, name, icon (a theme
// icon name or an image file's path, as the platform gave it), isPlaying, volume, muted, output (a UID,
// or null for the system output), channels ("stereo", "left", "right")}], keepOutput,
// preferredOutputUID, launchAtLogin, lastError. Absent values are null.

#include "model/AudioController.h"

#include <string>
#include <string_view>

namespace quavella::StatusDocument {

// Compact, on one line. backend names the audio server ("pipewire" or "demo").
std::string json(const AudioController& audio, std::string_view backend);

// The readable table of `quavella ctl status`, from such a document; nothing when it does not parse.
std::optional<std::string> table(std::string_view json);

}  // namespace quavella::StatusDocument
