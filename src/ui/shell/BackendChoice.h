#pragma once
// Which audio backend the utility runs on: PipeWire when its server is reachable, else the demo world.
// QUAVELLA_BACKEND=pipewire|demo or the option --backend=pipewire|demo (which wins) forces either.

#include <optional>
#include <string>
#include <vector>

namespace quavella {

enum class BackendChoice { automatic, pipewire, demo };

struct BackendChoiceResult {
    BackendChoice choice = BackendChoice::automatic;
    std::optional<std::string> error;  // an unknown value, said in a line for standard error
};

// args: the command line without the program name; environment: QUAVELLA_BACKEND's value, if set.
BackendChoiceResult chooseBackend(const std::vector<std::string>& args, const char* environment);

}  // namespace quavella
