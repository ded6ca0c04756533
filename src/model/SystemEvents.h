#pragma once
// Wake, session and screen events of the desktop session.

#include <functional>

namespace quavella {

enum class SystemEvent { woke, sessionBecameActive, screensWoke };

class SystemEvents {
public:
    virtual ~SystemEvents() = default;
    // The handler is called on the main thread each time the event happens; observers are never removed.
    virtual void observe(SystemEvent event, std::function<void()> handler) = 0;
};

}  // namespace quavella
