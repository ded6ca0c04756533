/*
 * Keeps handlers by event and runs them synchronously, in the order they were registered, when
 * that event is sent.
 */
#pragma once

#include "model/SystemEvents.h"

#include <functional>
#include <map>
#include <vector>

namespace quavella {

// System events that happen when the test sends them.
class FakeSystemEvents final : public SystemEvents {
public:
    void observe(SystemEvent event, std::function<void()> handler) override {
        handlers_[event].push_back(std::move(handler));
        // The map groups handlers by event, so the order across different events has to be kept
        // separately.
        order_.push_back(event);
    }
    void send(SystemEvent event) {
        for (auto& h : handlers_[event]) h();
    }
    const std::vector<SystemEvent>& registrationOrder() const { return order_; }

private:
    std::map<SystemEvent, std::vector<std::function<void()>>> handlers_;
    std::vector<SystemEvent> order_;
};

}  // namespace quavella
