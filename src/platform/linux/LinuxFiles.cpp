/*
 * Wraps a few POSIX file calls so that failure comes back as an empty optional, and adds text
 * helpers for names. The file functions report no cause, and the text helpers never touch the file
 * system.
 */
#include "platform/linux/LinuxFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace quavella::LinuxFiles {

std::optional<std::string> readText(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    bool failed = false;
    // Reads in blocks and may run past the limit by part of a block, hence the cut below. A caller
    // is not told that text was cut.
    while (text.size() < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A read error discards what was read so far, so a partial text is never returned as the
    // whole.
    if (failed) return std::nullopt;
    if (text.size() > limit) text.resize(limit);
    return text;
}

std::optional<std::string> readLink(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    // readlink() adds no terminating zero and cuts silently, so a completely filled buffer may
    // hold a cut target and is refused.
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> resolved(const std::string& path) {
    // With a null buffer realpath() allocates the result, which has to be released with free().
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// The result is a view into the caller's text. Trailing slashes are ignored, and "/" alone gives
// an empty name.
std::string_view fileName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace quavella::LinuxFiles
