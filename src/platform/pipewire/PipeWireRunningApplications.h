#pragma once
// The running applications behind PipeWire's playback streams: name and icon from the stream's (or its
// client's) application properties. Linux has no application bundles, so every stream of a real process
// is listed; its key is the application's identity (application.id, else the process binary's name).

#include "model/RunningApplications.h"

namespace quavella {

class PipeWireAudioServer;

class PipeWireRunningApplications final : public RunningApplications {
public:
    explicit PipeWireRunningApplications(const PipeWireAudioServer& server) : server_(server) {}
    std::optional<RunningApplication> applicationWithPID(std::int32_t pid) const override;

private:
    const PipeWireAudioServer& server_;
};

}  // namespace quavella
