#pragma once
// What the executable does besides being the tray utility: `quavella ctl …`, --help and --version.
// Runs before any application object exists, so none of it needs a display.

#include <optional>

namespace quavella::CommandLine {

// The exit status when the command line was one of those; nothing when the utility should start.
std::optional<int> handle(int argc, char** argv);

}  // namespace quavella::CommandLine
