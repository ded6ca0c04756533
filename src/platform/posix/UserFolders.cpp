/*
 * Works out the user's base directories from the environment, treating a relative value as unset.
 * The config and cache folders fall back to a place under home(), which itself falls back to the
 * user database, whereas runtime() has no fallback.
 */
#include "platform/posix/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quavella::UserFolders {
namespace {

// The variable's value when it is an absolute path; relative ones are to be ignored.
std::filesystem::path absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return value;
}

std::filesystem::path underHome(const char* variable, const char* fallback) {
    if (std::filesystem::path set = absoluteVariable(variable); !set.empty()) return set;
    const std::filesystem::path base = home();
    // An empty home stays empty: joining it would give a path relative to the working directory.
    return base.empty() ? base : base / fallback;
}

}  // namespace

std::filesystem::path home() {
    if (std::filesystem::path set = absoluteVariable("HOME"); !set.empty()) return set;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit. The entry's strings point into this buffer,
    // so it must outlive the copy into the returned path.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::filesystem::path config() { return underHome("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path cache() { return underHome("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path runtime() {
    const std::filesystem::path set = absoluteVariable("XDG_RUNTIME_DIR");
    struct stat info {};
    if (set.empty() || ::stat(set.c_str(), &info) != 0) return {};
    // Mode 0700 passes; 0750 leaves 050 under the mask and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return {};
    return set;
}

}  // namespace quavella::UserFolders
