/*
 * Answers for a process ID with the application the audio server knows behind it; zero, negative
 * and unknown IDs give none.
 */
#include "platform/pipewire/PipeWireStreamApplications.h"

#include "platform/pipewire/PipeWireAudioServer.h"

namespace quavella {

std::optional<StreamApplication> PipeWireStreamApplications::streamApplication(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    auto app = server_.applicationOfProcessID(pid);
    if (!app) return std::nullopt;
    return StreamApplication{app->portalAppID, app->applicationID, app->name, app->iconName, app->processBinary};
}

}  // namespace quavella
