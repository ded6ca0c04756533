/*
 * Carries out file operations with direct POSIX calls and reports a failure as its error text, an
 * empty optional meaning success. The two stored strings are fixed at construction, and the
 * operations here do not read them. writeFile overwrites in place, while replaceFile completes a
 * temporary file and renames it; both send their bytes through writeAll. The two directory
 * creators share makeDirectories and differ only in the mode.
 */
#include "platform/posix/PosixFileSystem.h"

#include <filesystem>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quavella {

namespace {

std::string systemError(int error) { return std::strerror(error); }

// Writes everything, resuming after short writes and interruptions; 0 or the errno.
int writeAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // write may take only part: with 10 bytes and 4 accepted, the next round offers the remaining
    // 6 from data + 4.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PosixFileSystem::PosixFileSystem() : PosixFileSystem(environmentHomeDirectory(), runningExecutablePath()) {}

PosixFileSystem::PosixFileSystem(std::string homeDirectory, std::string executablePath)
    : homeDirectory_(std::move(homeDirectory)), executablePath_(std::move(executablePath)) {}

std::string PosixFileSystem::environmentHomeDirectory() {
    // An empty HOME counts as unset, hence the fall back to the password database.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string PosixFileSystem::runningExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        // readlink adds no terminator and gives no sign of truncation, so the string is built from
        // the returned length; a 256-byte result in the first buffer leads to a retry with 512.
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        // A full buffer may mean a truncated target: try again with more room.
        if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

bool PosixFileSystem::fileExists(const std::string& path) const {
    struct stat info {};
    // stat follows links, so a dangling link counts as missing, as does a path that cannot be
    // examined.
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> PosixFileSystem::removeItem(const std::string& path) {
    // Removes whatever is there, a directory with its contents too; a symbolic link itself, never its target.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return systemError(errno);
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) != 0) return systemError(errno);
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return error.message();
    return std::nullopt;
}

std::optional<std::string> PosixFileSystem::createDirectories(const std::string& path) {
    return makeDirectories(path, 0755);
}

std::optional<std::string> PosixFileSystem::createPrivateDirectories(const std::string& path) {
    return makeDirectories(path, 0700);
}

std::optional<std::string> PosixFileSystem::makeDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) return systemError(ENOENT);
    // Each prefix ending before a slash, then the whole path; repeated slashes add nothing.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        // For "/a//b" the prefixes are "/a", "/a/" (skipped, as it ends in a slash) and "/a//b";
        // for "/" alone nothing is created.
        const std::string prefix = path.substr(0, end);
        if (prefix.back() != '/' && ::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0) {
            // An existing entry is accepted if it is a directory or a link to one, since stat
            // follows links.
            if (errno != EEXIST) return systemError(errno);
            struct stat info {};
            if (::stat(prefix.c_str(), &info) != 0) return systemError(errno);
            if (!S_ISDIR(info.st_mode)) return systemError(ENOTDIR);
        }
        if (end == std::string::npos) return std::nullopt;
    }
}

std::optional<std::string> PosixFileSystem::writeFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return systemError(errno);
    const int writeError = writeAll(fd, bytes);
    // The descriptor is closed even after a failed write, whose errno is already saved and takes
    // precedence.
    const int closeError = ::close(fd) != 0 ? errno : 0;
    if (writeError != 0) return systemError(writeError);
    if (closeError != 0) return systemError(closeError);
    return std::nullopt;
}

std::optional<std::string> PosixFileSystem::replaceFile(const std::string& path, const std::string& bytes) {
    const std::string directory = directoryOf(path);
    // A dot-name without the target's extension, so that nobody scanning the folder picks it up.
    std::string temporary = directory + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
    // mkostemp fills in the six X's in place, so the later rename and unlink use the real name.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return systemError(errno);

    // Once a step fails the later ones are skipped, except close, and error keeps the first cause;
    // rename thus runs only on a fully written, flushed and closed file.
    int error = writeAll(fd, bytes);
    // mkostemp creates the file accessible to its owner only; fchmod sets 0644 regardless of the
    // umask.
    if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return systemError(error);
    }
    // Make the rename itself durable; the new contents are already in place, so this is best effort.
    if (const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

}  // namespace quavella
