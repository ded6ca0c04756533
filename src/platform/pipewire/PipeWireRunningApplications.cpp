/*
 * Looks up the application behind a process ID on the audio server and copies its identity, name
 * and any icon into a RunningApplication; IDs of zero or below give nothing.
 */
#include "platform/pipewire/PipeWireRunningApplications.h"

#include "platform/pipewire/PipeWireAudioServer.h"

namespace quavella {

std::optional<RunningApplication> PipeWireRunningApplications::applicationWithPID(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    auto app = server_.applicationOfProcessID(pid);
    if (!app) return std::nullopt;
    RunningApplication record;
    record.bundleIdentifier = app->identity;
    record.localizedName = app->name;
    if (app->iconName) record.icon = AppIcon{*app->iconName};
    record.unbundled = true;
    return record;
}

}  // namespace quavella
