/*
 * Maps the login-item interface onto the launch agent functions. Nothing is cached, so the status
 * also follows a file created or deleted by something else.
 */
#include "platform/launchagent/LaunchAgentLoginItemService.h"

#include "platform/launchagent/LaunchAgent.h"

namespace quavella {

LoginItemStatus LaunchAgentLoginItemService::status() const {
    // Existence alone decides; the file's contents are not read.
    return LaunchAgent::installed(fileSystem_) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

std::optional<std::string> LaunchAgentLoginItemService::registerItem() { return LaunchAgent::install(fileSystem_); }

std::optional<std::string> LaunchAgentLoginItemService::unregisterItem() {
    return LaunchAgent::uninstall(fileSystem_);
}

}  // namespace quavella
