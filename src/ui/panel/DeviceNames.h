#pragma once
// The name each output device had when it was last listed, by UID, for the life of the process: a
// device that was unplugged is still called by the name the user last saw (in tooltips), not by its UID.

#include "audio/OutputDevice.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quavella {

class DeviceNames {
public:
    // Notes the names of the devices listed now; names of devices not listed are kept.
    void note(const std::vector<OutputDevice>& devices);
    // The device's last listed name, or nothing when it was never listed.
    std::optional<std::string> name(const std::string& uid) const;

private:
    std::map<std::string, std::string> names_;
};

}  // namespace quavella
