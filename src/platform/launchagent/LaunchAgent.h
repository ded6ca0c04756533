#pragma once
// The per-user launch agent that starts the utility at login on systems without the login-item
// service. The file is only written or deleted; the system reads it at the next login.

#include <optional>
#include <string>

#include "audio/DescriptionValue.h"
#include "platform/launchagent/FileSystem.h"

namespace quavella::LaunchAgent {

inline constexpr const char* kRelativePath = "Library/LaunchAgents/local.quavella.Quavella.plist";

// The agent file inside the user's home directory.
std::string path(const FileSystem& fs);

// The agent's property list: label, program arguments, run at load and the session type.
Dictionary contents(const std::string& executablePath);

bool installed(const FileSystem& fs);

// Writes the agent for the current executable, creating its directory; stops at the first
// failure and returns the system's description of it. A directory created before a failed write stays.
// A path that a property list cannot carry fails first, and nothing is touched.
std::optional<std::string> install(FileSystem& fs);

// Deletes the agent file; a missing file is a failure like any other.
std::optional<std::string> uninstall(FileSystem& fs);

}  // namespace quavella::LaunchAgent
