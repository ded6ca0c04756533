/*
 * Remembers one name per device UID: noting a list adds new UIDs and overwrites changed names but
 * removes none, so lookups still find unplugged devices.
 */
#include "ui/panel/DeviceNames.h"

namespace quavella {

void DeviceNames::note(const std::vector<OutputDevice>& devices) {
    for (const OutputDevice& device : devices) {
        auto [it, added] = names_.try_emplace(device.uid, device.name);
        if (!added && it->second != device.name) it->second = device.name;
    }
}

std::optional<std::string> DeviceNames::name(const std::string& uid) const {
    auto it = names_.find(uid);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quavella
