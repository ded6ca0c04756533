#pragma once
// Launch at login on systems older than the login-item service: the per-user launch agent file. Enabled
// while the file exists; registering writes it for the current executable, unregistering deletes it.

#include "model/LoginItemService.h"
#include "platform/launchagent/FileSystem.h"

namespace quavella {

class LaunchAgentLoginItemService final : public LoginItemService {
public:
    explicit LaunchAgentLoginItemService(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

    LoginItemStatus status() const override;
    std::optional<std::string> registerItem() override;
    std::optional<std::string> unregisterItem() override;

private:
    FileSystem& fileSystem_;
};

}  // namespace quavella
