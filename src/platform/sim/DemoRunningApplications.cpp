/*
 * Answers both interfaces from the fixed demo table, looking the process up by its ID on each
 * call. It keeps no state of its own.
 */
#include "platform/sim/DemoRunningApplications.h"

#include "platform/sim/DemoApplication.h"

namespace quavella {
namespace {

// The pointer stays valid for the program's life, since it points into a static table.
const DemoApplication* demoWithPID(std::int32_t pid) {
    for (const DemoApplication& demo : demoApplications())
        if (demo.pid == pid) return &demo;
    return nullptr;
}

}  // namespace

std::optional<RunningApplication> DemoRunningApplications::applicationWithPID(std::int32_t pid) const {
    const DemoApplication* demo = demoWithPID(pid);
    if (!demo) return std::nullopt;
    RunningApplication app;
    // Empty texts leave their field as RunningApplication initialises it.
    if (!demo->bundlePath.empty()) app.bundlePath = demo->bundlePath;
    if (!demo->bundleID.empty()) app.bundleIdentifier = demo->bundleID;
    if (!demo->name.empty()) app.localizedName = demo->name;
    if (!demo->iconName.empty()) app.icon = AppIcon{demo->iconName};
    return app;
}

// The helper 4203 gives 4202; 4202 itself gives 0, as does an unknown process.
std::int32_t DemoRunningApplications::responsibleFor(std::int32_t pid) const {
    const DemoApplication* demo = demoWithPID(pid);
    return demo ? demo->responsiblePID : 0;
}

}  // namespace quavella
