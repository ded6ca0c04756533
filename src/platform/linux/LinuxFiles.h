#pragma once
// Small file and name helpers of the Linux adapter.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quavella::LinuxFiles {

// The whole file, up to limit bytes (files of /proc report no size, so it reads until the end); none when it
// cannot be opened or read.
std::optional<std::string> readText(const std::string& path, std::size_t limit = 64 * 1024);
// A symbolic link's target as written; none when the path is no link or cannot be read.
std::optional<std::string> readLink(const std::string& path);
// The path with every link resolved; none when it does not exist.
std::optional<std::string> resolved(const std::string& path);

// The last component of a path: "firefox" for "/usr/lib/firefox/firefox".
std::string_view fileName(std::string_view path);
// ASCII letters in lower case; other bytes as they are.
std::string folded(std::string_view text);

}  // namespace quavella::LinuxFiles
