#pragma once
// Why a scripted request was refused or did not take effect, with the message shown to the user.

#include <string>

namespace quavella {

struct ControlFailure {
    enum class Kind {
        invalidArgument,  // the request itself is malformed
        unknownApp,       // no listed app, or several, fit
        unknownDevice,    // no listed output device has the UID
        failed,           // applied, but the controller reports an error
    };

    Kind kind;
    std::string message;
};

}  // namespace quavella
