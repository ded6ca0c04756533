#pragma once
// The few file operations the launch agent needs. Failures return the system's description.

#include <optional>
#include <string>

namespace quavella {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual std::string homeDirectory() const = 0;
    virtual std::string executablePath() const = 0;  // empty when unknown
    virtual bool fileExists(const std::string& path) const = 0;
    virtual std::optional<std::string> removeItem(const std::string& path) = 0;
    // Creates the directory and every missing parent; an existing directory is no failure.
    virtual std::optional<std::string> createDirectories(const std::string& path) = 0;
    // A plain write that replaces an existing file.
    virtual std::optional<std::string> writeFile(const std::string& path, const std::string& bytes) = 0;
};

}  // namespace quavella
