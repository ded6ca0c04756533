#pragma once
// The running applications of the simulated demo world: the records behind its audio processes.

#include "model/RunningApplications.h"

namespace quavella {

class DemoRunningApplications final : public RunningApplications {
public:
    std::optional<RunningApplication> applicationWithPID(std::int32_t pid) const override;
};

}  // namespace quavella
