#pragma once
// What PipeWire's playback streams (and their clients) say of the application behind a process, for the
// Linux running applications: application.id, name and icon, the process binary, and the portal's word on a
// sandboxed client.

#include "platform/linux/StreamApplication.h"

namespace quavella {

class PipeWireAudioServer;

class PipeWireStreamApplications final : public StreamApplications {
public:
    explicit PipeWireStreamApplications(const PipeWireAudioServer& server) : server_(server) {}
    std::optional<StreamApplication> streamApplication(std::int32_t pid) const override;

private:
    const PipeWireAudioServer& server_;
};

}  // namespace quavella
