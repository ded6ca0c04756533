#pragma once
// One `quavella ctl` command line, checked and ready to send.

#include <string>
#include <utility>
#include <vector>

namespace quavella {

struct CtlCommand {
    enum class Kind { help, version, status, set, output, keep, launchAtLogin, resetApps, show };

    Kind kind = Kind::help;
    bool json = false;                                         // status --json
    std::string app;                                           // set: key or start of a name
    std::vector<std::pair<std::string, std::string>> changes;  // set: (option, value) in the order given
    std::string uid;                                           // output
    bool on = false;                                           // keep, launch-at-login
};

}  // namespace quavella
