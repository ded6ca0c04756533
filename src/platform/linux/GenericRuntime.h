#pragma once
// Executables that run other programs: interpreters (python*, perl*, ruby*, node, java, gjs, lua*, php*, …),
// shells, Wine and Electron started as a launcher. Such an executable says nothing of the application; the
// program it runs (a script, a module, a jar, a main class, a Windows .exe, an app folder) does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quavella::GenericRuntime {

// Whether an executable's file name ("python3.11", "wine64-preloader", "bash") is a runtime.
bool isRuntime(std::string_view executableName);

// Whether two executables are runtimes of one kind: "python3" and "python3.11", "wine" and "wine64-preloader".
bool sameRuntime(std::string_view a, std::string_view b);

// The program that a runtime's command line runs, as written there: "/usr/share/radio/main.py", "radio" of
// "-m radio", "C:\Games\tone.exe". None for code given on the command line (-c, -e), standard input, or an
// interactive session. arguments: the whole command line, the runtime's own name first.
std::optional<std::string> program(std::string_view executableName, const std::vector<std::string>& arguments);

// The file name of such a program, which names it to a person: "main.py", "tone.exe" (Windows paths too); an
// Electron app's folder for its "app.asar" or "app".
std::string programName(std::string_view program);

// Whether two programs so written are one: the same text, else (when either is no absolute path) the same file
// name, Windows names whatever the letter case.
bool samePrograms(std::string_view a, std::string_view b);

}  // namespace quavella::GenericRuntime
