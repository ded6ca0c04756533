#include "platform/sim/DemoRunningApplications.h"

#include "platform/sim/DemoApplication.h"

namespace quavella {

std::optional<RunningApplication> DemoRunningApplications::applicationWithPID(std::int32_t pid) const {
    for (const DemoApplication& demo : demoApplications()) {
        if (demo.pid != pid) continue;
        RunningApplication app;
        if (!demo.bundlePath.empty()) app.bundlePath = demo.bundlePath;
        if (!demo.bundleID.empty()) app.bundleIdentifier = demo.bundleID;
        if (!demo.name.empty()) app.localizedName = demo.name;
        if (!demo.iconName.empty()) app.icon = AppIcon{demo.iconName};
        return app;
    }
    return std::nullopt;
}

}  // namespace quavella
