#pragma once
// A private, headless PipeWire with WirePlumber and the PulseAudio server, for one test program: its own
// XDG folders under a temporary directory (also set in this process, so that the backend under test and
// every tool started from here meet these daemons and no others), no D-Bus, no systemd. Stopped by PID.

#include "pipewire/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quavella::testing {

class PipeWireDaemons {
public:
    PipeWireDaemons();
    ~PipeWireDaemons() { stop(); }

    // Starts the three daemons and waits until the session manager has made the "default" metadata.
    // Nothing on success, else why it failed.
    std::optional<std::string> start();
    void stop();
    // Which daemons are no longer running ("" when all are).
    std::string stopped();

    const std::filesystem::path& root() const { return root_.path(); }
    // Stops (SIGSTOP) or resumes (SIGCONT) the PipeWire server itself: a server that hangs.
    void freezeServer(bool frozen) const;
    pid_t wireplumberPID() const { return wireplumber_.pid(); }
    // WirePlumber's saved stream settings (targets, volumes).
    std::filesystem::path restoreStreamState() const;

private:
    TemporaryDirectory root_;
    Subprocess pipewire_;
    Subprocess wireplumber_;
    Subprocess pulse_;
};

}  // namespace quavella::testing
