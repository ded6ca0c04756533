/*
 * Makes a uniquely named directory through mkdtemp and deletes its whole tree when the object
 * dies.
 */
#include "TempDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quavella {

TempDirectory::TempDirectory(const std::string& prefix) {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary directory: " + std::string(std::strerror(errno)));
    path_ = buffer.data();
}

TempDirectory::~TempDirectory() {
    std::error_code ec;
    // Filesystem errors land in ec, which is ignored, so a failed removal leaves files behind
    // instead of throwing.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace quavella
