#pragma once
// What /proc tells of one process: its parent, its executable and command line, and the application
// sandbox or scope it runs in.

#include "platform/linux/ApplicationScope.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quavella {

struct ProcessRecord {
    std::int32_t pid = 0;
    std::int32_t parent = 0;  // 0 when unknown
    std::string name;          // the kernel's short name of the process (comm), at most 15 bytes
    // The executable's path (/proc/PID/exe); none when it cannot be read (another user's process, a kernel thread).
    std::optional<std::string> executable;
    std::vector<std::string> arguments;       // the command line
    std::optional<std::string> flatpakID;     // [Application] name of its .flatpak-info
    std::optional<ApplicationScope> scope;

    // The executable's file name, else the short name: "" when neither is known.
    std::string executableName() const;
    // A Chromium or Electron helper (renderer, utility, zygote, …): the browser started it with --type=.
    bool isBrowserHelper() const;
    // Whether the executable is a generic runtime (an interpreter, a shell, Wine), and the program it runs
    // (a script, a module, a .exe); none for another executable, or a runtime given code or nothing to run.
    bool isGenericRuntime() const;
    std::optional<std::string> runtimeProgram() const;
};

}  // namespace quavella
