/*
 * Plays a login-item service in memory: registering and unregistering either return the preset
 * failure or move the status. Only changeElsewhere runs the observers; the other ways of changing
 * the status are silent.
 */
#pragma once

#include "model/LoginItemService.h"

#include <functional>
#include <vector>

namespace quavella {

class FakeLoginItemService final : public LoginItemService {
public:
    LoginItemStatus status() const override {
        ++statusReads;
        return status_;
    }
    std::optional<std::string> registerItem() override {
        ++registerCalls;
        // A failed call has already been counted, and the status stays as it was.
        if (failure) return failure;
        status_ = LoginItemStatus::enabled;
        return std::nullopt;
    }
    std::optional<std::string> unregisterItem() override {
        ++unregisterCalls;
        if (failure) return failure;
        status_ = LoginItemStatus::notRegistered;
        return std::nullopt;
    }
    void observe(std::function<void()> handler) override { observers_.push_back(std::move(handler)); }
    void setStatus(LoginItemStatus s) { status_ = s; }
    // Another program changes the item, and the service tells its observers.
    void changeElsewhere(LoginItemStatus s) {
        status_ = s;
        // The status is set first, so an observer that reads it sees the new value. Observers must
        // not register others from here, as that could invalidate the iteration.
        for (const auto& observer : observers_) observer();
    }

    std::optional<std::string> failure;  // when set, register and unregister fail with it
    mutable int statusReads = 0;
    int registerCalls = 0;
    int unregisterCalls = 0;

private:
    LoginItemStatus status_ = LoginItemStatus::notRegistered;
    std::vector<std::function<void()>> observers_;
};

}  // namespace quavella
