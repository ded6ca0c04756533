#pragma once
// The utility's log: one line per event, for whoever reads the terminal or the journal. Main thread and
// helper threads only; never from an IO callback (it allocates and writes).

#include <functional>
#include <string_view>

namespace quavella::Log {

enum class Level { info, warning };

using Sink = std::function<void(Level, std::string_view message)>;

// Replaces where lines go (tests capture them); an empty sink restores the default, standard error.
void setSink(Sink sink);

void info(std::string_view message);
void warning(std::string_view message);

}  // namespace quavella::Log
