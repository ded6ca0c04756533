#pragma once
// The system's login-item service for this application.

#include <functional>
#include <optional>
#include <string>

namespace quavella {

enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    // Each returns the system's description of the failure, or nothing on success.
    virtual std::optional<std::string> registerItem() = 0;
    virtual std::optional<std::string> unregisterItem() = 0;
    // The handler is called on the main thread whenever the item may have changed, by this program or another;
    // a service that cannot tell never calls it. Observers are never removed.
    virtual void observe(std::function<void()> /*handler*/) {}
};

}  // namespace quavella
