#pragma once

#include "platform/launchagent/FileSystem.h"

namespace quavella {

// The file system of a POSIX system. Failures carry strerror's text for the failing call.
class PosixFileSystem final : public FileSystem {
public:
    // Home directory from $HOME (else the password database), executable from /proc/self/exe.
    PosixFileSystem();
    PosixFileSystem(std::string homeDirectory, std::string executablePath);

    std::string homeDirectory() const override { return homeDirectory_; }
    std::string executablePath() const override { return executablePath_; }
    bool fileExists(const std::string& path) const override;
    std::optional<std::string> removeItem(const std::string& path) override;
    std::optional<std::string> createDirectories(const std::string& path) override;
    std::optional<std::string> writeFile(const std::string& path, const std::string& bytes) override;

    // As createDirectories, but the folders it makes get mode 0700 (existing ones are left as they are).
    std::optional<std::string> createPrivateDirectories(const std::string& path);

    // Replaces the file in one step: a temporary file in the same directory, flushed to disk, then
    // renamed over the target, so a reader sees either the old or the new contents.
    std::optional<std::string> replaceFile(const std::string& path, const std::string& bytes);

    static std::string environmentHomeDirectory();
    static std::string runningExecutablePath();  // empty when unknown

private:
    static std::optional<std::string> makeDirectories(const std::string& path, unsigned mode);

    std::string homeDirectory_;
    std::string executablePath_;
};

}  // namespace quavella
