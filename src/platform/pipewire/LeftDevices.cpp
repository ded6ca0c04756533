/*
 * Keeps a deadline for each device that a route took audio from, and suspends the device if it
 * reports idle in time. streamLeaving() must run while the stream's links are still in the graph,
 * because it finds the device by them.
 */
#include "platform/pipewire/LeftDevices.h"

#include "platform/pipewire/PipeWireSession.h"

namespace quavella {
namespace {

using namespace std::chrono_literals;

// How long after a route emptied a device it is suspended once it goes idle.
constexpr auto kLeftDeviceWindow = 2s;

}  // namespace

LeftDevices::LeftDevices(PipeWireSession& session) : session_(session), graph_(session.graph()) {}

void LeftDevices::streamLeaving(std::uint32_t streamGlobalID) {
    for (const PipeWireGlobal* device : graph_.devices())
        if (graph_.linksBetween(streamGlobalID, device->globalID) > 0)
            devices_[device->globalID] = Clock::now() + kLeftDeviceWindow;
}

void LeftDevices::emptied(std::uint32_t deviceGlobalID, Clock::time_point now) {
    devices_[deviceGlobalID] = now + kLeftDeviceWindow;
}

void LeftDevices::infoChanged(const PipeWireGlobal& device) {
    auto left = devices_.find(device.globalID);
    if (left == devices_.end()) return;
    // A device left at 10.0 s that reports at 12.5 s is forgotten, not suspended.
    if (Clock::now() > left->second) {
        devices_.erase(left);
        return;
    }
    // Another state keeps the entry, so a later idle event can still use it.
    if (device.state == "idle") {
        session_.suspendNode(device.globalID);
        devices_.erase(left);
    }
}

void LeftDevices::expire(Clock::time_point now) {
    std::erase_if(devices_, [&](const auto& entry) { return entry.second < now; });
}

void LeftDevices::clear() { devices_.clear(); }

}  // namespace quavella
