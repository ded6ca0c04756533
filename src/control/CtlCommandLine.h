#pragma once
// The grammar of `quavella ctl`: what a script may type, its help text and its usage errors.

#include "control/CtlCommand.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quavella::CtlCommandLine {

struct Parsed {
    std::optional<CtlCommand> command;
    std::string error;  // a usage error, one line, when there is no command
};

// The words after "ctl".
Parsed parse(const std::vector<std::string>& args);

// The text of `quavella ctl --help`.
std::string_view help();

}  // namespace quavella::CtlCommandLine
