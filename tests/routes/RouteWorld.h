#pragma once
// A simulated server with one playing application and a few output devices, for route tests.

#include "audio/OutputDevice.h"
#include "platform/fake/ManualMainQueue.h"
#include "platform/sim/SimulatedAudioServer.h"
#include "routes/AppTap.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quavella::detail {
// Reaches the route's private teardown.
struct AppTapAccess {
    static void teardown(AppTap& t) { t.teardown(); }
};
}  // namespace quavella::detail

namespace quavella::testing {

// The application's signal: distinct left and right so that swaps and folds show.
inline constexpr float kLeft = 0.2f;
inline constexpr float kRight = 0.6f;

class RouteWorld {
public:
    RouteWorld() {
        speakers = add("speakers", {2}, {});  // the first device: the default output
        headset = add("headset", {2}, {2});   // two microphone channels ahead of the tap's
        player = server.addProcess(
            SimProcessSetup{0, 501, "com.example.player", true, SimSignal::constant(kLeft, kRight)});
    }

    OutputDevice add(const std::string& uid, std::vector<std::uint32_t> out, std::vector<std::uint32_t> in) {
        AudioObjectID id = server.addDevice(SimDeviceSetup{0, uid, uid + " name", std::move(out), std::move(in)});
        return OutputDevice{id, uid, uid + " name"};
    }

    // Peaks per output channel over a few fresh cycles.
    std::vector<float> play(const OutputDevice& device, int cycles = 2) {
        server.resetPeaks();
        server.runCycles(cycles, 64);
        return server.peaks(device.uid);
    }

    std::size_t liveObjects() const { return server.liveTaps() + server.liveAggregates() + server.liveIOProcs(); }

    // The journal's route calls (creation, IO control, destruction), leaving out property traffic.
    std::vector<SimCall> routeCalls() const {
        std::vector<SimCall> calls;
        for (const SimJournalEntry& e : server.journal()) {
            switch (e.call) {
            case SimCall::getPropertyDataSize:
            case SimCall::getPropertyData:
            case SimCall::setPropertyData:
            case SimCall::addPropertyListener:
                break;
            default:
                calls.push_back(e.call);
            }
        }
        return calls;
    }

    std::size_t count(SimCall call) const {
        auto calls = routeCalls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    ManualMainQueue mainQueue;
    SimulatedAudioServer server{mainQueue};
    OutputDevice speakers;
    OutputDevice headset;
    AudioObjectID player = 0;
};

}  // namespace quavella::testing
