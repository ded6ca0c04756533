#pragma once
// What an audio server's playback stream says about the application behind it.

#include <cstdint>
#include <optional>
#include <string>

namespace quavella {

struct StreamApplication {
    std::optional<std::string> portalAppID;    // the sandbox's application ID, as the portal vouched for it
    std::optional<std::string> applicationID;  // as the client set it
    std::optional<std::string> name;
    std::optional<std::string> iconName;
    std::optional<std::string> processBinary;  // the client's executable name
};

// The audio server's view of a process: the application properties of its first playback stream.
class StreamApplications {
public:
    virtual ~StreamApplications() = default;
    virtual std::optional<StreamApplication> streamApplication(std::int32_t pid) const = 0;
};

}  // namespace quavella
