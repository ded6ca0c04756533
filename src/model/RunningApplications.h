#pragma once
// The platform's records of running applications.

#include "model/AppIcon.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quavella {

struct RunningApplication {
    std::optional<std::string> bundlePath;        // the bundle's location
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<AppIcon> icon;
    // On platforms without application bundles the record itself says that this is an application
    // to list; records of bundle platforms leave it false and are judged by their bundle.
    bool unbundled = false;
};

class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    virtual std::optional<RunningApplication> applicationWithPID(std::int32_t pid) const = 0;
    // A grouping pass begins: records that the previous pass did not ask for may be forgotten (a process
    // that owns no audio process object needs none).
    virtual void beginPass() {}
};

}  // namespace quavella
