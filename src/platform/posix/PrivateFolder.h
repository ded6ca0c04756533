#pragma once
// A folder that only this user can enter, for files that must not be reachable by anyone else (the
// single-instance lock and socket).

#include <string>

namespace quavella::PrivateFolder {

// Creates the folder with mode 0700 when it is missing, and its missing parents too (also 0700). An existing
// one is used only when it is a real directory (not a link), owned by this user, with no access for group or
// others, in a folder that belongs to this user or to root and that no one else may write to (who can write
// there could swap the folder for their own; the user's own group may). Returns an empty string when the folder
// is ready, otherwise why it cannot be used.
std::string prepare(const std::string& path);

}  // namespace quavella::PrivateFolder
