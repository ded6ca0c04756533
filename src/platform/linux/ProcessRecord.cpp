/*
 * Derives a process's name and kind from the fields already read, asking GenericRuntime about
 * interpreters by that same name, so nothing here goes back to /proc.
 */
#include "platform/linux/ProcessRecord.h"

#include "platform/linux/GenericRuntime.h"
#include "platform/linux/LinuxFiles.h"

#include <algorithm>

namespace quavella {

std::string ProcessRecord::executableName() const {
    if (executable) {
        std::string_view file = LinuxFiles::fileName(*executable);
        if (!file.empty() && file != "/") return std::string(file);
    }
    return name;
}

bool ProcessRecord::isBrowserHelper() const {
    // The search starts after the program's own name; an empty command line starts at its end and
    // gives false.
    return std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                       [](const std::string& a) { return a.starts_with("--type="); });
}

bool ProcessRecord::isGenericRuntime() const { return GenericRuntime::isRuntime(executableName()); }

std::optional<std::string> ProcessRecord::runtimeProgram() const {
    return GenericRuntime::program(executableName(), arguments);
}

}  // namespace quavella
