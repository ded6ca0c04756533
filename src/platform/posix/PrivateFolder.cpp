#include "platform/posix/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quavella::PrivateFolder {
namespace {

std::string failure(const std::string& path) { return path + ": " + std::strerror(errno); }

// Creates what is missing of the path, outermost first, each with mode 0700.
std::string createWithParents(const std::filesystem::path& path) {
    std::filesystem::path partial;
    for (const auto& component : path) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return failure(partial.string());
    }
    return {};
}

}  // namespace

std::string prepare(const std::string& path) {
    if (const std::string problem = createWithParents(path); !problem.empty()) return problem;
    // Checked after the creation, so that a folder someone else made first is caught too.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return failure(path);
    if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
    if (info.st_uid != ::geteuid()) return path + " belongs to another user";
    if ((info.st_mode & 077) != 0) return path + " is open to other users";
    const std::string parent = std::filesystem::path(path).parent_path().string();
    struct stat outer {};
    if (::stat(parent.c_str(), &outer) != 0) return failure(parent);
    if (outer.st_uid != ::geteuid() && outer.st_uid != 0) return parent + " belongs to another user";
    // A group may write there only when it is the user's own (as with a private group per user and umask 002).
    const bool groupWrites = (outer.st_mode & S_IWGRP) != 0 && outer.st_gid != ::getegid();
    const bool othersWrite = (outer.st_mode & S_IWOTH) != 0 || groupWrites;
    if (othersWrite) return parent + " is open to other users' writes";
    return {};
}

}  // namespace quavella::PrivateFolder
