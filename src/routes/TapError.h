#pragma once

#include "audio/AudioTypes.h"

#include <stdexcept>
#include <string>

namespace quavella {

// Building a route failed at one step, with that call's status.
class TapError : public std::exception {
public:
    enum class Case { createTap, createAggregate, ioProc, start };

    // hint: what the user can do about a failed capture (the audio server's own words), after the message.
    TapError(Case c, OSStatus status, const std::string& hint = {});

    Case errorCase() const { return case_; }
    OSStatus status() const { return status_; }
    // The user-visible description.
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Case case_;
    OSStatus status_;
    std::string message_;
};

}  // namespace quavella
