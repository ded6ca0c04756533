#pragma once
// The simulated server's operations, by name: what faults are injected into and the journal records.

#include <optional>
#include <string_view>

namespace quavella {

enum class SimCall {
    getPropertyDataSize,
    getPropertyData,
    setPropertyData,
    addPropertyListener,
    createProcessTap,
    createAggregateDevice,
    createIOProc,
    start,
    stop,
    destroyIOProc,
    destroyAggregateDevice,
    destroyProcessTap,
};

// The operation's name as written above ("createProcessTap", "start", ...).
std::string_view simCallName(SimCall call);
std::optional<SimCall> simCallNamed(std::string_view name);

}  // namespace quavella
