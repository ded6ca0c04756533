#pragma once

#include <memory>

#include "model/LoginItemService.h"
#include "platform/posix/PosixFileSystem.h"

namespace quavella {

// The login item on a freedesktop session: the autostart entry <config>/autostart/quavella.desktop.
class AutostartLoginItemService final : public LoginItemService {
public:
    AutostartLoginItemService(std::string configDirectory, std::string executablePath);

    // $XDG_CONFIG_HOME (when absolute) or ~/.config, and the running executable.
    static std::unique_ptr<AutostartLoginItemService> fromEnvironment();

    // Enabled when the entry exists and its [Desktop Entry] group does not say Hidden=true.
    LoginItemStatus status() const override;
    std::optional<std::string> registerItem() override;
    std::optional<std::string> unregisterItem() override;

    const std::string& entryPath() const { return entryPath_; }

    // The Exec value that starts exactly this program, quoted and escaped as desktop entries require.
    static std::string execValue(const std::string& executablePath);

private:
    std::string autostartDirectory_;
    std::string entryPath_;
    std::string executablePath_;
    PosixFileSystem files_{"", ""};  // only its file operations
};

}  // namespace quavella
