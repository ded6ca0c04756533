#pragma once
// `quavella ctl`: the command-line client of the running utility's session-bus interface. Needs no
// display; exits 0 on success, 1 when Quavella is not running or the request fails, 2 for a usage
// error.

namespace quavella::ControlClient {

// argv[0] is the program, argv[1] "ctl"; the rest is the command.
int run(int argc, char** argv);

}  // namespace quavella::ControlClient
