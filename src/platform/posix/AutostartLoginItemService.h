#pragma once

#include <functional>
#include <memory>

#include "model/LoginItemService.h"
#include "platform/posix/PosixFileSystem.h"

namespace quavella {

// The login item on a freedesktop session: the autostart entry <config>/autostart/quavella.desktop.
class AutostartLoginItemService final : public LoginItemService {
public:
    // The executable's path is read when the entry is written, as the kernel reports it (a program
    // replaced while it runs reads as "<path> (deleted)").
    AutostartLoginItemService(std::string configDirectory, std::function<std::string()> executablePath);
    AutostartLoginItemService(std::string configDirectory, std::string executablePath);

    // $XDG_CONFIG_HOME (when absolute) or ~/.config, and the running executable.
    static std::unique_ptr<AutostartLoginItemService> fromEnvironment();

    // Enabled when the entry exists and its [Desktop Entry] group does not say Hidden=true.
    LoginItemStatus status() const override;
    // Writes the entry for the installed executable. Fails, writing nothing, when no program is at its
    // path or the path cannot be written in an entry (not UTF-8, or a control character other than
    // tab, line feed and carriage return). Missing folders are made with mode 0700.
    std::optional<std::string> registerItem() override;
    std::optional<std::string> unregisterItem() override;

    const std::string& entryPath() const { return entryPath_; }

    // The Exec value that starts exactly this program, quoted and escaped as desktop entries require.
    static std::string execValue(const std::string& executablePath);
    // Why an entry cannot carry the path; empty when it can.
    static std::string unwritablePath(const std::string& executablePath);

private:
    std::string autostartDirectory_;
    std::string entryPath_;
    std::function<std::string()> executablePath_;
    PosixFileSystem files_{"", ""};  // only its file operations
};

}  // namespace quavella
