/*
 * Reads, replaces and sets aside single files through plain system calls, reporting failure as
 * text or an empty path. A replacement goes in a fixed order: write and sync a temporary file,
 * rename it over the path, sync the folder. The rename takes the place of whatever name it is
 * given, a link included, so a caller that wants to keep a link passes what finalTarget returned.
 */
#include "platform/posix/DurableFile.h"

#include "audio/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

namespace quavella {

namespace {

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so one is chosen for the message.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string syncDirectory(const std::filesystem::path& directory) {
    const FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) return failure("syncing " + directory.string());
    return {};
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

}  // namespace

DurableFile::Contents DurableFile::read(const std::filesystem::path& path, std::size_t maxSize) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; the type check below
    // then refuses it.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == ENOENT) return {std::nullopt, true, {}};
        return {std::nullopt, false, std::strerror(errno)};
    }
    struct stat info {};
    // Asked of the open descriptor, so type, size and owner are those of the file being read even
    // if the path is swapped meanwhile.
    if (::fstat(file.get(), &info) != 0) return {std::nullopt, false, std::strerror(errno)};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, false, "not a regular file"};
    const std::string tooLarge = "larger than " + std::to_string(maxSize) + " bytes";
    if (static_cast<std::uintmax_t>(info.st_size) > maxSize) return {std::nullopt, false, tooLarge};
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {std::nullopt, false, std::strerror(errno)};
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > maxSize) return {std::nullopt, false, tooLarge};  // it grew
    }
    return {std::move(text), false, {}, info.st_uid};
}

std::filesystem::path DurableFile::finalTarget(std::filesystem::path path) {
    // Ends a loop of links: a to b to a uses up the 40 rounds and gives an empty path.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error) return {};
        // A relative target counts from the link's own folder: /a/b/link to ../c becomes
        // /a/b/../c.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return {};
}

std::string DurableFile::makeDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const auto& component : directory) {
        partial /= component;
        // For /a/b this tries /, /a, then /a/b. EEXIST also comes for a plain file, hence the
        // check after the loop.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return failure("creating " + partial.string());
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return failure(directory.string());
    if (!S_ISDIR(info.st_mode)) return directory.string() + " is not a folder";
    return {};
}

std::string DurableFile::replace(const std::filesystem::path& path, const std::string& text,
                                 const std::string& temporaryPrefix) {
    const std::filesystem::path folder = path.parent_path();
    std::string temporary = (folder / (temporaryPrefix + "XXXXXX")).string();
    // Fills in the six X's in temporary, which therefore names the real file from here on. It sits
    // beside the path because rename cannot cross file systems.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failure("creating a file in " + folder.string());
    std::string problem;
    if (!writeAll(fd, text) || ::fsync(fd) != 0) problem = failure("writing " + temporary);
    // Close can report a late write error, which must stop the rename; an earlier problem is kept.
    if (::close(fd) != 0 && problem.empty()) problem = failure("writing " + temporary);
    if (problem.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        problem = failure("replacing " + path.string());
    if (!problem.empty()) {
        ::unlink(temporary.c_str());
        return problem;
    }
    // The rename itself is sure to last through a crash only once the folder is synced. A failure
    // here is returned although the new text is already in place.
    return syncDirectory(folder);
}

void DurableFile::removeTemporaries(const std::filesystem::path& directory, const std::string& temporaryPrefix) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(temporaryPrefix)) std::filesystem::remove(it->path(), error);
    }
}

std::filesystem::path DurableFile::unusedName(const std::filesystem::path& file, const std::string& suffix) {
    const std::string base = file.string() + suffix + timestamp();
    std::string name = base;
    std::error_code error;
    // symlink_status sees a dangling link as taken too. If the base name exists, -1 is tried, then
    // -2.
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(name, error)) && n < 1000; ++n) {
        name = base + "-" + std::to_string(n);
    }
    return name;
}

std::filesystem::path DurableFile::moveAside(const std::filesystem::path& file, const std::string& suffix) {
    const std::filesystem::path aside = unusedName(file, suffix);
    if (::rename(file.c_str(), aside.c_str()) != 0) return {};
    return aside;
}

}  // namespace quavella
