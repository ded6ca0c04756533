#pragma once
// The running applications behind the simulated demo world's audio processes, so that the utility can show
// names and icons in demo mode, and group a helper under the application responsible for it.

#include <cstdint>
#include <string>
#include <vector>

namespace quavella {

struct DemoApplication {
    std::int32_t pid = 0;
    std::string bundleID;
    std::string name;
    std::string bundlePath;  // ends in ".app"
    std::string iconName;    // a freedesktop icon name
    std::int32_t responsiblePID = 0;  // the process this one plays for; 0: itself
};

// In the order the demo world adds their processes.
const std::vector<DemoApplication>& demoApplications();

}  // namespace quavella
