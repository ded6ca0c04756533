/*
 * Converts between operations and their names through one table, indexed by the enum's value in
 * one direction and searched in the other.
 */
#include "platform/sim/SimCall.h"

#include <array>
#include <cstddef>

namespace quavella {
namespace {

// Must keep the order of SimCall: start has the value 7 and finds "start" at index 7.
constexpr std::array<std::string_view, 12> kCallNames = {
    "getPropertyDataSize", "getPropertyData",       "setPropertyData", "addPropertyListener",
    "createProcessTap",    "createAggregateDevice", "createIOProc",    "start",
    "stop",                "destroyIOProc",         "destroyAggregateDevice", "destroyProcessTap",
};

}  // namespace

std::string_view simCallName(SimCall call) { return kCallNames[std::size_t(call)]; }

std::optional<SimCall> simCallNamed(std::string_view name) {
    for (std::size_t i = 0; i < kCallNames.size(); ++i)
        if (kCallNames[i] == name) return SimCall(i);
    return std::nullopt;
}

}  // namespace quavella
