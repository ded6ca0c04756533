#pragma once
// The user's own folders, as the XDG base directories name them. Each is empty when it cannot be known.

#include <filesystem>

namespace quavella::UserFolders {

// $HOME when it is an absolute path, otherwise the home in the user database.
std::filesystem::path home();
// $XDG_CONFIG_HOME when absolute, otherwise ~/.config.
std::filesystem::path config();
// $XDG_CACHE_HOME when absolute, otherwise ~/.cache.
std::filesystem::path cache();
// $XDG_RUNTIME_DIR when it is what the session promises: an absolute path to a directory that belongs to this
// user and that no one else may enter. Empty when it is unset or not such a folder.
std::filesystem::path runtime();

}  // namespace quavella::UserFolders
