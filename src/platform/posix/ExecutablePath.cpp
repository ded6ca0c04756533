#include "platform/posix/ExecutablePath.h"

#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace quavella::ExecutablePath {

namespace {
constexpr std::string_view kDeletedSuffix = " (deleted)";
}  // namespace

Checked installed(const std::string& reported) {
    if (reported.empty()) return {{}, "the program's own path is unknown"};
    std::string path = reported;
    struct stat info {};
    // A file whose name really ends in " (deleted)" is taken as it is.
    if (path.ends_with(kDeletedSuffix) && ::stat(path.c_str(), &info) != 0) path.resize(path.size() - kDeletedSuffix.size());
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return {{}, "the program is no longer at " + path + " (it was removed while running)"};
    return {path, {}};
}

}  // namespace quavella::ExecutablePath
