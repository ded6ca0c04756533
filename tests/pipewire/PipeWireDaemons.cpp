/*
 * Sets up a temporary home for three daemons, starts them in order of dependence and tells a
 * caller why a start failed. The constructor writes the configuration and changes this process's
 * environment, which the daemons, the command-line tools and in-process clients then share.
 * Starting waits for visible signs of readiness, a socket or a metadata object, instead of
 * sleeping for a fixed time.
 */
#include "pipewire/PipeWireDaemons.h"

#include "pipewire/Eventually.h"

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace quavella::testing {
namespace {

using namespace std::chrono_literals;

// WirePlumber without D-Bus: no portal, no device reservation. Everything else stays as it ships, stream
// target and volume restoring included, since the utility must live with them.
constexpr const char* kHeadless =
    "default_access.properties[\"enable-flatpak-portal\"] = false\n"
    "alsa_monitor.properties[\"alsa.reserve\"] = false\n";

}  // namespace

PipeWireDaemons::PipeWireDaemons() {
    namespace fs = std::filesystem;
    const fs::path base = root_.path();
    for (const char* dir : {"runtime", "config/wireplumber/main.lua.d", "state", "data", "home"})
        fs::create_directories(base / dir);
    // The XDG specification wants the runtime directory accessible to its owner alone.
    fs::permissions(base / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(base / "config/wireplumber/main.lua.d/51-headless.lua") << kHeadless;

    ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
    ::setenv("PIPEWIRE_RUNTIME_DIR", (base / "runtime").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    ::setenv("HOME", (base / "home").c_str(), 1);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_REMOTE", "PULSE_SERVER", "PULSE_RUNTIME_PATH"})
        ::unsetenv(name);
}

std::optional<std::string> PipeWireDaemons::start() {
    // Stopping first lets a test call start() again on the same folders after stop(). When a later
    // step fails, the daemons already started keep running until the next stop().
    stop();
    const std::filesystem::path runtime = root_.path() / "runtime";
    try {
        pipewire_ = Subprocess({"pipewire"});
        // The other two daemons are clients of this socket, so they are launched only once it
        // exists.
        if (!eventually([&] { return std::filesystem::exists(runtime / "pipewire-0"); }, 5s))
            return "pipewire did not open its socket";
        wireplumber_ = Subprocess({"wireplumber"});
        pulse_ = Subprocess({"pipewire-pulse"});
    } catch (const std::exception& e) {
        return e.what();
    }
    if (!eventually([&] {
            // A dead WirePlumber ends the wait at once instead of using up the 10 s; the second
            // running() check then turns that early true into the failure message.
            if (!wireplumber_.running()) return true;
            auto metadata = Subprocess::output({"pw-cli", "ls", "Metadata"});
            return metadata && metadata->find("metadata.name = \"default\"") != std::string::npos;
        }, 10s) || !wireplumber_.running())
        return "wireplumber did not come up (without it nothing is linked)";
    if (!eventually([&] { return std::filesystem::exists(runtime / "pulse" / "native"); }, 5s))
        return "pipewire-pulse did not open its socket";
    return std::nullopt;
}

std::string PipeWireDaemons::stopped() {
    std::string names;
    auto check = [&](Subprocess& daemon, const char* name) {
        // A zero timeout only asks for an exit status: a daemon still running gives none and is
        // not named.
        if (auto status = daemon.waitFor(std::chrono::milliseconds(0)))
            names += std::string(" ") + name + " (status " + std::to_string(*status) + ")";
    };
    check(pipewire_, "pipewire");
    check(wireplumber_, "wireplumber");
    check(pulse_, "pipewire-pulse");
    return names;
}

void PipeWireDaemons::stop() {
    // Clients stop before the server they are connected to, the reverse of start().
    pulse_.stop();
    wireplumber_.stop();
    pipewire_.stop();
}

void PipeWireDaemons::freezeServer(bool frozen) const { pipewire_.signal(frozen ? SIGSTOP : SIGCONT); }

std::filesystem::path PipeWireDaemons::restoreStreamState() const {
    return root_.path() / "state" / "wireplumber" / "restore-stream";
}

}  // namespace quavella::testing
