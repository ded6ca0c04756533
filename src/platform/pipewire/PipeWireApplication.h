#pragma once
// The application behind the streams of one process, from the stream's properties or its client's.

#include <optional>
#include <string>

namespace quavella {

struct PipeWireApplication {
    std::optional<std::string> identity;       // application.id, else the process binary's name
    std::optional<std::string> applicationID;  // application.id
    std::optional<std::string> name;           // application.name
    std::optional<std::string> iconName;       // application.icon-name
    std::optional<std::string> processBinary;  // application.process.binary
    // pipewire.access.portal.app_id, from the client only: the server sets it there for a sandboxed client, and
    // refuses a client's own changes of pipewire.* keys; a stream's properties are whatever its client says.
    std::optional<std::string> portalAppID;

    friend bool operator==(const PipeWireApplication&, const PipeWireApplication&) = default;
};

}  // namespace quavella
