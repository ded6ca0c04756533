/*
 * Resolves an optional C function once by name, so the program also links where it is absent.
 */
#include "platform/posix/SystemResponsibleProcesses.h"

#include <dlfcn.h>

#include <cstring>

namespace quavella {

SystemResponsibleProcesses::SystemResponsibleProcesses() {
    void* symbol = dlsym(RTLD_DEFAULT, "responsibility_get_pid_responsible_for_pid");
    static_assert(sizeof(function_) == sizeof(symbol));
    // The copy carries the object pointer into a function pointer without a cast between the two.
    std::memcpy(&function_, &symbol, sizeof(function_));
}

std::int32_t SystemResponsibleProcesses::responsibleFor(std::int32_t pid) const {
    return function_ ? function_(pid) : 0;
}

}  // namespace quavella
