// A randomized walk through plugging, playing, settings and failures, checking
// after every step that the live routes are exactly what the settings ask for.

#include "support/ControllerWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quavella {
namespace {

using testing::ControllerWorld;

// As it stands after construction it means no route; the other fields count only when routed is
// true.
struct Expected {
    bool routed = false;
    std::string output;
    float gain = 0;
    std::int32_t mode = 0;
};

// The route an app should have, worked out independently from the controller's published state.
Expected expectedRoute(const AudioController& c, const AudioApp& app) {
    AppSetting s = c.setting(app.id);
    // The chosen device comes first. The default is tried only if no choice is set or the chosen
    // UID is not connected.
    const OutputDevice* device = nullptr;
    for (const auto& d : c.devices())
        if (s.deviceUID && d.uid == *s.deviceUID) {
            device = &d;
            break;
        }
    if (!device && c.defaultOutputUID())
        for (const auto& d : c.devices())
            if (d.uid == *c.defaultOutputUID()) {
                device = &d;
                break;
            }
    if (!device) return {};
    // All four conditions must hold for the app to play directly. Without a default output the UID
    // comparison is false, so an app sent to a connected device gets a route even at full level in
    // stereo.
    bool normal = !s.muted && !(std::fabs(s.volume - 1.0f) > 0.001f) && device->uid == c.defaultOutputUID() &&
                  s.channels == ChannelMode::stereo;
    if (normal) return {};
    // Mute wins over the volume: muted at 0.5 gives a gain of 0, and the route stays.
    return {true, device->uid, s.muted ? 0.0f : s.volume, rawValue(s.channels)};
}

void checkInvariant(ControllerWorld& w, int step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const auto& c = *w.controller;
    std::size_t routed = 0;
    for (const auto& app : c.apps()) {
        Expected e = expectedRoute(c, app);
        auto it = c.routes().find(app.id);
        // A fatal failure leaves only this function, so the walk has to check for it itself.
        ASSERT_EQ(it != c.routes().end(), e.routed) << app.id;
        if (!e.routed) continue;
        ++routed;
        const AppTap& tap = *it->second;
        EXPECT_EQ(tap.outputUID(), e.output);
        EXPECT_EQ(tap.processObjectIDs(), app.processObjectIDs);
        EXPECT_EQ(w.server.tapDescription(tap.tapID())->processes, app.processObjectIDs);
        EXPECT_EQ(tap.gainPtr()->load(), e.gain);
        EXPECT_EQ(tap.modePtr()->load(), e.mode);
    }
    // Each listed app has been matched by now, so an equal count leaves no room for a route of an
    // app that has gone.
    EXPECT_EQ(c.routes().size(), routed) << "no route for an app that is not listed";
    // The server must hold one object of each kind per route. More would be a leftover from an
    // earlier route or a failed build.
    EXPECT_EQ(w.server.liveTaps(), routed);
    EXPECT_EQ(w.server.liveAggregates(), routed);
    EXPECT_EQ(w.server.liveIOProcs(), routed);
}

TEST(RouteInvariant, HoldsAcrossARandomWalk) {
    ControllerWorld w;
    // The fixed seed repeats the same walk, so a reported step can be reached again. The standard
    // leaves the distribution's algorithm open, so another standard library may walk differently.
    std::mt19937 rng(20261222);
    // Gives 0 to n - 1, so n must be at least 1; the cases that pick from the process list check
    // that it is not empty.
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };

    const std::string uids[] = {"speakers", "headset", "hdmi", "usb"};
    // Layouts and inputs are indexed like uids: hdmi, for example, has three output buffers of two
    // channels and no inputs.
    const std::vector<std::uint32_t> layouts[] = {{2}, {2}, {2, 2, 2}, {1}};
    const std::vector<std::uint32_t> inputs[] = {{}, {2}, {}, {1}};
    const std::string keys[] = {"org.example.a", "org.example.b", "org.example.c"};
    const float volumes[] = {1.0f, 0.5f, 0.999f, 1.001f, 0.0f, 1.5f};
    const SimCall failures[] = {SimCall::createProcessTap, SimCall::createAggregateDevice, SimCall::createIOProc,
                                SimCall::start};

    // An empty slot means unplugged. plug does nothing for a filled one, so no UID is connected
    // twice.
    std::map<std::string, std::optional<AudioObjectID>> plugged;
    auto plug = [&](int i) {
        if (!plugged[uids[i]]) plugged[uids[i]] = w.server.addDevice({0, uids[i], uids[i], layouts[i], inputs[i]});
    };
    plug(0);
    plug(1);
    std::vector<std::pair<AudioObjectID, int>> processes;  // object and app index
    // Only ever counts up, so a pid is not used again after its process has gone.
    std::int32_t nextPID = 1000;
    for (int i = 0; i < 3; ++i) {
        w.apps.setApp(nextPID, keys[i], keys[i]);
        processes.push_back({w.server.addProcess({0, nextPID++, keys[i], true, SimSignal::constant(0.5f)}), i});
    }
    w.start();

    for (int step = 0; step < 2500; ++step) {
        // Only the ID is filled in. The app may have no process at the moment, so settings also
        // change for apps that are not listed.
        auto appArg = [&] { return AudioApp{keys[pick(3)], "", std::nullopt, {}, false}; };
        switch (pick(11)) {
        case 0: plug(pick(4)); break;
        case 1: {
            auto& slot = plugged[uids[pick(4)]];
            if (slot) w.server.removeDevice(*slot), slot.reset();
            break;
        }
        case 2: {
            auto& slot = plugged[uids[pick(4)]];
            if (slot) w.server.setDefaultOutput(*slot);
            break;
        }
        case 3: {
            int app = pick(3);
            w.apps.setApp(nextPID, keys[app], keys[app]);
            processes.push_back({w.server.addProcess({0, nextPID++, keys[app], pick(2) == 0, {}}), app});
            break;
        }
        case 4:
            if (!processes.empty()) {
                std::size_t i = std::size_t(pick(int(processes.size())));
                w.server.removeProcess(processes[i].first);
                processes.erase(processes.begin() + std::ptrdiff_t(i));
            }
            break;
        case 5:
            if (!processes.empty()) w.server.setProcessPlaying(processes[std::size_t(pick(int(processes.size())))].first, pick(2));
            break;
        case 6: w.controller->update(appArg(), [&](AppSetting& s) { s.volume = volumes[pick(6)]; }); break;
        case 7: w.controller->update(appArg(), [&](AppSetting& s) { s.muted = !s.muted; }); break;
        case 8:
            w.controller->update(appArg(), [&](AppSetting& s) {
                int d = pick(5);
                // 4 clears the choice. The other values name a device whether or not it is plugged
                // in, which exercises the fallback to the default.
                s.deviceUID = d == 4 ? std::nullopt : std::optional<std::string>(uids[d]);
            });
            break;
        case 9: w.controller->update(appArg(), [&](AppSetting& s) { s.channels = kAllChannelModes[std::size_t(pick(3))]; }); break;
        case 10:
            // One step in 88 on average resets the settings, about 28 times in the walk; more
            // often would keep wiping out the states the other cases build up.
            if (pick(8) == 0) w.controller->resetApps();
            else w.server.failNext(failures[pick(4)], -pick(100) - 1);
            break;
        }
        w.queue.drain();
        // A failure injected in this step may leave an app without its route; one clean pass must mend it.
        w.server.clearFaults();
        w.controller->refresh();
        checkInvariant(w, step);
        // Stops at the first broken step, so that the same fault is not reported again for the
        // rest of the walk.
        if (::testing::Test::HasFatalFailure()) return;
    }

    // Devices and processes may still be there, but with each setting back at its default no route
    // or server object may remain.
    w.controller->resetApps();
    EXPECT_TRUE(w.controller->routes().empty());
    EXPECT_EQ(w.server.liveTaps() + w.server.liveAggregates() + w.server.liveIOProcs(), 0u);
}

}  // namespace
}  // namespace quavella
