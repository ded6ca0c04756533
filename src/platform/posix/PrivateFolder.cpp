#include "platform/posix/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quavella::PrivateFolder {

std::string prepare(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return path + ": " + std::strerror(errno);
    // Checked after the creation, so that a folder someone else made first is caught too.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
    if (info.st_uid != ::geteuid()) return path + " belongs to another user";
    if ((info.st_mode & 077) != 0) return path + " is open to other users";
    return {};
}

}  // namespace quavella::PrivateFolder
