#pragma once
// The platform's answer to "which process is responsible for this one": an application's helper
// processes play under the application that started them.

#include <cstdint>

namespace quavella {

class ResponsibleProcesses {
public:
    virtual ~ResponsibleProcesses() = default;
    // The responsible process's ID; 0 or less when there is none, and the process stands for itself.
    virtual std::int32_t responsibleFor(std::int32_t pid) const = 0;
};

}  // namespace quavella
