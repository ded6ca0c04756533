/*
 * Reads a process's owner and program name from its directory under root_, and asks the system
 * directly about this process; a failed read gives none.
 */
#include "platform/pipewire/ProcProcessInspector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace quavella {

std::optional<std::uint32_t> ProcProcessInspector::owner(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    // /proc/PID belongs to the process's effective user.
    struct stat info {};
    if (::stat((root_ + "/" + std::to_string(pid)).c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(info.st_uid);
}

std::optional<std::string> ProcProcessInspector::executableName(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    char target[PATH_MAX];
    // readlink() writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink((root_ + "/" + std::to_string(pid) + "/exe").c_str(), target, sizeof(target) - 1);
    if (length <= 0) return std::nullopt;
    std::string path(target, static_cast<std::size_t>(length));
    // A replaced executable reads "/usr/bin/x (deleted)": it is still x.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    const auto slash = path.rfind('/');
    // "/usr/bin/x" gives "x"; a path without a slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int32_t ProcProcessInspector::selfPID() const { return static_cast<std::int32_t>(::getpid()); }
// The effective user, so that it compares with what owner() reads from /proc.
std::uint32_t ProcProcessInspector::selfUser() const { return static_cast<std::uint32_t>(::geteuid()); }

}  // namespace quavella
