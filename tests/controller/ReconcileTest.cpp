/*
 * Runs the controller against a simulated audio server and checks which routes exist after a
 * change of settings, devices or processes. A typical test starts from RouteWorld, changes
 * something through set, the server or the clock, and then compares the controller's routes, the
 * stored settings and the server's counts or journal of calls. Changes made on the server reach
 * the controller through its queue or its timer, so those tests drain the queue or advance the
 * time before they look. NthTapFails stands between controller and server to make one chosen tap
 * creation fail, and startAlphaAndBeta supplies two routed apps, so that one build can fail beside
 * one that succeeds.
 */
#include "audio/Log.h"
#include "support/ControllerWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace quavella {
namespace {

using testing::ControllerWorld;

constexpr const char* kMusic = "org.example.music";

// Speakers plus a headset, and one playing app on the speakers.
struct RouteWorld : ControllerWorld {
    // The two channels play at different levels, so swapped or mixed channels would show in the
    // peaks. Both levels are exact in binary, as are their halves, which lets the tests compare
    // floats with ==. start comes last, so the devices and the app are already there when the
    // controller begins.
    RouteWorld() {
        device("speakers");
        device("headset", {2}, {2});
        musicProcess = app(200, kMusic, "Music", true, SimSignal::constant(0.5f, 0.25f));
        start();
    }

    // Null means the app has no route. The controller owns the tap, so the pointer is only good
    // until the route is rebuilt or removed; fetch it again after each change.
    const AppTap* route(const std::string& id = kMusic) const {
        auto it = controller->routes().find(id);
        return it == controller->routes().end() ? nullptr : it->second.get();
    }

    // The cycles run for the whole server, so after one call the peaks of other devices can be
    // read too without running it again.
    std::vector<float> play(const std::string& uid) {
        server.runCycles(2, 64);
        return server.peaks(uid);
    }

    // Counts over the whole journal, so a single result says little; compare two readings to see
    // whether anything was created in between.
    std::size_t creates() const {
        std::size_t n = 0;
        for (const auto& e : server.journal())
            if (e.call == SimCall::createProcessTap || e.call == SimCall::createAggregateDevice ||
                e.call == SimCall::createIOProc)
                ++n;
        return n;
    }

    std::size_t appSettingsWrites() const {
        std::size_t n = 0;
        for (const auto& key : store.writes()) n += key == "appSettings";
        return n;
    }

    // The server's object ID for the process, not its pid 200. Routes list their processes by this
    // ID.
    AudioObjectID musicProcess = 0;
};

TEST(Reconcile, DraggingTheVolumeBuildsOneRouteAndThenOnlyWritesItsGain) {
    RouteWorld w;
    EXPECT_EQ(w.play("speakers"), (std::vector<float>{0.5f, 0.25f})) << "plays directly at first";

    const AppTap* built = nullptr;
    std::size_t createsAfterFirst = 0;
    int step = 0;
    for (float volume : {0.9f, 0.8f, 0.7f, 0.6f, 0.5f}) {
        w.set(kMusic, [&](AppSetting& s) { s.volume = volume; });
        ++step;
        ASSERT_NE(w.route(), nullptr);
        // The first volume, 0.9, has to build the route. Its address and the number of create
        // calls are recorded here, and the later steps must leave both unchanged.
        if (!built) {
            built = w.route();
            createsAfterFirst = w.creates();
            // A successful build clears the last error, so this planted message survives the
            // remaining steps only if none of them builds again.
            w.loginItems.failure = "Operation not permitted";
            w.controller->setLaunchAtLogin(true);  // a message that reusing the route must leave alone
        }
        EXPECT_EQ(w.controller->lastError(), "Launch at login: Operation not permitted");
        EXPECT_EQ(w.route(), built) << "the same route object at step " << step;
        EXPECT_EQ(w.creates(), createsAfterFirst) << "no new server objects";
        EXPECT_EQ(w.route()->gainPtr()->load(), volume);
        EXPECT_EQ(w.appSettingsWrites(), std::size_t(step)) << "stored after every step";
    }
    EXPECT_EQ(w.server.liveTaps(), 1u);
    EXPECT_EQ(w.server.liveAggregates(), 1u);
    // The last step left the volume at 0.5, so 0.5 and 0.25 become 0.25 and 0.125. If the app were
    // also heard directly, the sum would be higher.
    EXPECT_EQ(w.play("speakers"), (std::vector<float>{0.25f, 0.125f})) << "half level, and nothing direct";

    // Full level makes the setting equal to the default, so its entry is dropped from the map and
    // the route is torn down with all its server objects.
    w.set(kMusic, [](AppSetting& s) { s.volume = 1.0f; });
    EXPECT_TRUE(w.controller->settings().empty());
    EXPECT_EQ(w.route(), nullptr);
    EXPECT_EQ(w.server.liveTaps() + w.server.liveAggregates() + w.server.liveIOProcs(), 0u);
    // An empty map is still written, as an empty JSON object. Only a reset removes the key itself.
    EXPECT_EQ(w.store.dataForKey("appSettings"), Bytes({'{', '}'}));
    EXPECT_EQ(w.play("speakers"), (std::vector<float>{0.5f, 0.25f})) << "plays directly at full level again";
}

TEST(Reconcile, EdgeCasesOfTheRouteDecision) {
    struct Case {
        const char* name;
        std::function<void(AppSetting&)> mutate;
        // When this is false the fields below it are not looked at.
        bool routed;
        float gain = 0;
        std::int32_t mode = 0;
        const char* output = "speakers";
    };
    // The tolerance around 1.0 is 0.001, and float rounding decides the two cases at its edge.
    // 0.999f is stored as about 0.99900001, a distance just under 0.001, so it counts as normal;
    // 1.001f is stored as about 1.00100005, a distance just over it, so it needs a route.
    const Case cases[] = {
        {"volume 0.999 plays normally", [](AppSetting& s) { s.volume = 0.999f; }, false},
        {"volume 1.001 needs a route", [](AppSetting& s) { s.volume = 1.001f; }, true, 1.001f},
        {"volume 0.998 needs a route", [](AppSetting& s) { s.volume = 0.998f; }, true, 0.998f},
        {"muted at 1.0 is a route of gain 0", [](AppSetting& s) { s.muted = true; }, true, 0.0f},
        {"left mode at 1.0", [](AppSetting& s) { s.channels = ChannelMode::left; }, true, 1.0f, 1},
        {"the default named as device", [](AppSetting& s) { s.deviceUID = "speakers"; }, false},
        {"another device", [](AppSetting& s) { s.deviceUID = "headset"; }, true, 1.0f, 0, "headset"},
        {"a disconnected device, else default", [](AppSetting& s) { s.deviceUID = "gone"; }, false},
        {"a disconnected device at 0.5 follows the default",
         [](AppSetting& s) {
             // The missing device alone would need no route, as the case before shows. Here the
             // volume still asks for one, and it has to go to the default output.
             s.deviceUID = "gone";
             s.volume = 0.5f;
         },
         true, 0.5f},
        {"volume above 1.5 is not clamped", [](AppSetting& s) { s.volume = 2.5f; }, true, 2.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so no setting, route or error carries over from the one
        // before.
        RouteWorld w;
        w.set(kMusic, c.mutate);
        // This must be fatal, because the checks below dereference the route.
        ASSERT_EQ(w.route() != nullptr, c.routed);
        EXPECT_EQ(w.controller->lastError(), std::nullopt);
        if (!c.routed) continue;
        EXPECT_EQ(w.route()->outputUID(), c.output);
        EXPECT_EQ(w.route()->gainPtr()->load(), c.gain);
        EXPECT_EQ(w.route()->modePtr()->load(), c.mode);
        EXPECT_EQ(w.route()->processObjectIDs(), std::vector<AudioObjectID>{w.musicProcess});
    }
}

TEST(Reconcile, NoDefaultOutputMeansNoRoute) {
    RouteWorld w;
    w.set(kMusic, [](AppSetting& s) { s.volume = 0.5f; });
    ASSERT_NE(w.route(), nullptr);
    // The speakers stay connected; only the question of which device is the default goes
    // unanswered. The controller finds out on the timer's pass, hence the advance.
    w.server.setUnreadable(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    w.advance(2.0);
    EXPECT_EQ(w.controller->defaultOutputUID(), std::nullopt);
    // The setting still asks for half volume, but without a default and without a chosen device
    // there is nowhere to play, so the route has to go.
    EXPECT_EQ(w.route(), nullptr);
    EXPECT_EQ(w.server.liveTaps(), 0u);
}

TEST(Reconcile, ADisconnectedDeviceIsFollowedByTheDefaultUntilItReturns) {
    RouteWorld w;
    w.set(kMusic, [](AppSetting& s) {
        s.deviceUID = "headset";
        s.volume = 0.5f;
    });
    ASSERT_EQ(w.route()->outputUID(), "headset");

    // The removal only queues work for the controller; the drain lets it rebuild the route before
    // the checks.
    w.server.removeDevice(*w.server.deviceWithUID("headset"));
    w.queue.drain();
    ASSERT_NE(w.route(), nullptr);
    EXPECT_EQ(w.route()->outputUID(), "speakers");
    EXPECT_EQ(w.controller->settings().at(kMusic).deviceUID, "headset") << "the stored choice stays";
    EXPECT_EQ(w.play("speakers"), (std::vector<float>{0.25f, 0.125f}));

    // The headset comes back as a newly added device. The stored choice finds it again by its UID.
    w.device("headset", {2}, {2});
    w.queue.drain();
    ASSERT_NE(w.route(), nullptr);
    EXPECT_EQ(w.route()->outputUID(), "headset");
    EXPECT_EQ(w.server.liveAggregates(), 1u);
    auto played = w.play("headset");
    EXPECT_EQ(played, (std::vector<float>{0.25f, 0.125f})) << "renders past the headset's own two inputs";
    // Read from the same run as the headset's peaks: silence here shows that neither the fallback
    // route nor the app's direct sound is left on the speakers.
    EXPECT_EQ(w.server.peaks("speakers"), (std::vector<float>{0.0f, 0.0f}));
}

TEST(Reconcile, ANewProcessOfARoutedAppRebuildsTheRouteAfterDestroyingTheOld) {
    RouteWorld w;
    w.set(kMusic, [](AppSetting& s) { s.volume = 0.5f; });
    // Taken now, because after the rebuild route() returns the new tap and the old ID could no
    // longer be asked for.
    AudioObjectID oldTap = w.route()->tapID();
    // Leaves out the calls that built the first route, so the journal holds just the rebuild.
    w.server.clearJournal();

    // The helper process reports no app ID of its own (the nullopt below), so it can join Music
    // only through this entry for pid 201. The entry is made first, so that it is there when the
    // controller hears of the process.
    w.apps.setApp(201, kMusic, "Music Helper");
    auto helper = w.server.addProcess(SimProcessSetup{0, 201, std::nullopt, true, SimSignal::constant(0.1f)});
    w.queue.drain();

    ASSERT_NE(w.route(), nullptr);
    EXPECT_EQ(w.route()->processObjectIDs(), (std::vector<AudioObjectID>{w.musicProcess, helper}));
    EXPECT_EQ(w.server.tapDescription(w.route()->tapID())->processes,
              (std::vector<AudioObjectID>{w.musicProcess, helper}));
    EXPECT_EQ(w.server.liveTaps(), 1u);
    // Property reads are left out: the controller makes them while it looks at the server, and
    // they say nothing about the order of teardown and build.
    std::vector<SimCall> lifecycle;
    for (const auto& e : w.server.journal())
        if (e.call != SimCall::getPropertyData && e.call != SimCall::getPropertyDataSize) lifecycle.push_back(e.call);
    // The teardown runs in the reverse order of the build, and the old tap is gone before the new
    // one is made, so the app is never captured by two taps at once.
    std::vector<SimCall> expected{SimCall::stop,           SimCall::destroyIOProc, SimCall::destroyAggregateDevice,
                                  SimCall::destroyProcessTap, SimCall::createProcessTap,
                                  SimCall::createAggregateDevice, SimCall::createIOProc, SimCall::start};
    EXPECT_EQ(lifecycle, expected);
    EXPECT_FALSE(w.server.tapDescription(oldTap));
}

// Forwards to the server but fails one chosen createProcessTap call.
class NthTapFails final : public AudioHardware {
public:
    // failing counts from 1, so 1 refuses the first tap and 2 the second. The inner server is held
    // by reference and must outlive this object.
    NthTapFails(AudioHardware& inner, int failing) : inner_(inner), failing_(failing) {}
    OSStatus getPropertyDataSize(AudioObjectID o, const AudioObjectPropertyAddress& a, std::uint32_t& s) override {
        return inner_.getPropertyDataSize(o, a, s);
    }
    OSStatus getPropertyData(AudioObjectID o, const AudioObjectPropertyAddress& a, std::uint32_t& s,
                             void* d) override {
        return inner_.getPropertyData(o, a, s, d);
    }
    OSStatus setPropertyData(AudioObjectID o, const AudioObjectPropertyAddress& a, std::uint32_t s,
                             const void* d) override {
        return inner_.setPropertyData(o, a, s, d);
    }
    OSStatus addPropertyListener(AudioObjectID o, const AudioObjectPropertyAddress& a,
                                 AudioObjectPropertyListener l) override {
        return inner_.addPropertyListener(o, a, std::move(l));
    }
    OSStatus createProcessTap(const TapDescription& d, AudioObjectID& t) override {
        // The counter passes the chosen number once, so a later attempt goes through. The refused
        // call never reaches the inner server, which therefore has no tap left over from it.
        if (++calls_ != failing_) return inner_.createProcessTap(d, t);
        if (throws) throw std::runtime_error("Resource temporarily unavailable");
        return -1;
    }
    bool throws = false;  // fail as the system does when it has no thread or memory to give
    OSStatus createAggregateDevice(const Dictionary& d, AudioObjectID& id) override {
        return inner_.createAggregateDevice(d, id);
    }
    OSStatus createIOProc(AudioObjectID d, SerialQueue& q, AudioDeviceIOBlock b, AudioDeviceIOProcID& p) override {
        return inner_.createIOProc(d, q, std::move(b), p);
    }
    OSStatus start(AudioObjectID d, AudioDeviceIOProcID p) override { return inner_.start(d, p); }
    OSStatus stop(AudioObjectID d, AudioDeviceIOProcID p) override { return inner_.stop(d, p); }
    OSStatus destroyIOProc(AudioObjectID d, AudioDeviceIOProcID p) override { return inner_.destroyIOProc(d, p); }
    OSStatus destroyAggregateDevice(AudioObjectID d) override { return inner_.destroyAggregateDevice(d); }
    OSStatus destroyProcessTap(AudioObjectID t) override { return inner_.destroyProcessTap(t); }
    std::string captureFailureHint() const override { return hint ? *hint : inner_.captureFailureHint(); }
    std::optional<std::string> hint;  // a server of another platform, with advice of its own

private:
    AudioHardware& inner_;
    int failing_;
    int calls_ = 0;
};

// Alpha and Beta, both playing at half volume (so both need a route, Alpha built first), on the given server.
std::shared_ptr<AudioController> startAlphaAndBeta(ControllerWorld& w, AudioHardware& hardware) {
    w.device("speakers");
    w.app(200, "a.first", "Alpha", true);
    w.app(300, "b.second", "Beta", true);
    // The settings are stored before the controller is created, so its first pass already builds
    // both routes: Alpha's is tap call 1 and Beta's is tap call 2.
    std::string doc = R"({"a.first":{"volume":0.5},"b.second":{"volume":0.5}})";
    w.store.setObject("appSettings", PreferenceValue(Bytes(doc.begin(), doc.end())));
    // The controller is built on the given hardware and returned to the caller; the checks use
    // this one and not w.controller.
    return AudioController::create(w.ports(hardware));
}

TEST(Reconcile, LastErrorReportsTheLastBuildOfAPass) {
    const std::string message =
        "Couldn't capture app audio (-1). Allow Quavella under System Settings \u203A Privacy & Security \u203A "
        "Screen & System Audio Recording.";
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "the first build fails, the second succeeds" : "the second build fails");
        ControllerWorld w;
        NthTapFails hardware(w.server, failing);
        // Declared after the world and the wrapper, so this reference to the controller is
        // released before either of them is destroyed.
        auto c = startAlphaAndBeta(w, hardware);
        EXPECT_EQ(c->routes().count("a.first"), failing == 1 ? 0u : 1u);
        EXPECT_EQ(c->routes().count("b.second"), failing == 2 ? 0u : 1u);
        // With 1 failing, Alpha's error is set and then cleared by Beta's successful build, so
        // nothing is reported. With 2 failing, no build follows, and the message stays.
        EXPECT_EQ(c->lastError(), failing == 1 ? std::nullopt : std::optional<std::string>(message));
        EXPECT_EQ(w.server.liveTaps(), 1u);

        // A failed build is tried again on the next pass, which clears the message.
        c->refresh();
        EXPECT_EQ(c->routes().size(), 2u);
        EXPECT_EQ(c->lastError(), std::nullopt);
    }
}

// What the user can do about a failed capture depends on the audio server: it gives the advice.
TEST(Reconcile, AFailedCaptureSaysWhatTheAudioServerAdvises) {
    ControllerWorld w;
    // Beta's build is the last of the pass, so no later success clears its message.
    NthTapFails hardware(w.server, 2);
    hardware.hint = "Check that WirePlumber runs.";
    auto c = startAlphaAndBeta(w, hardware);
    EXPECT_EQ(c->lastError(), "Couldn't capture app audio (-1). Check that WirePlumber runs.");
    // The error itself carries only the status. The advice is added outside it, which is why it
    // can differ from server to server.
    EXPECT_EQ(TapError(TapError::Case::createTap, -1).message(), "Couldn't capture app audio (-1).");
}

// A device another program holds exclusively refuses every build. Each attempt creates and destroys an aggregate
// device; that must not start another pass, so a failing build is tried once per pass that runs anyway.
TEST(Reconcile, ABuildThatKeepsFailingIsTriedOncePerPass) {
    RouteWorld w;
    // Refused calls are in the journal as well, so this counts attempts and not successes.
    auto attempts = [&] {
        std::size_t n = 0;
        for (const auto& e : w.server.journal()) n += e.call == SimCall::createIOProc;
        return n;
    };
    w.server.failNext(SimCall::createIOProc, kAudioHardwareIllegalOperationError, 1000);
    w.set(kMusic, [](AppSetting& s) { s.volume = 0.5f; });
    // If the aggregate device created and destroyed by the failed build started another pass, that
    // pass would run here and make a second attempt.
    w.queue.drain();
    EXPECT_EQ(attempts(), 1u) << "the failed build's own aggregate device started no pass";
    // The number is kAudioHardwareIllegalOperationError in decimal.
    EXPECT_EQ(w.controller->lastError(), "Couldn't attach audio callback (1852797029).");
    EXPECT_EQ(w.server.liveAggregates(), 0u);

    w.advance(2.0);
    EXPECT_EQ(attempts(), 2u) << "the timer's pass tries again";
    // The new process belongs to another app. A pass looks at every app that lacks its route, so
    // Music is tried again too.
    w.server.addProcess(SimProcessSetup{0, 999, "org.example.other", true, {}});
    w.queue.drain();
    EXPECT_EQ(attempts(), 3u) << "and so does a process change";
}

// The server refuses to stop or destroy the old route when the app moves to another device: the new route plays,
// and the old one's callback, which the server keeps calling, reads cells that are still alive.
TEST(Reconcile, ARouteTheServerWillNotTearDownLeavesItsCallbackSafe) {
    RouteWorld w;
    std::vector<std::string> warnings;
    Log::setSink([&](Log::Level, std::string_view line) { warnings.emplace_back(line); });
    w.set(kMusic, [](AppSetting& s) { s.volume = 0.5f; });
    ASSERT_NE(w.route(), nullptr);
    for (SimCall call : {SimCall::stop, SimCall::destroyIOProc, SimCall::destroyAggregateDevice})
        w.server.failAlways(call, kAudioHardwareIllegalOperationError);

    w.set(kMusic, [](AppSetting& s) { s.deviceUID = "headset"; });
    w.queue.drain();
    ASSERT_NE(w.route(), nullptr);
    EXPECT_EQ(w.route()->outputUID(), "headset");
    EXPECT_EQ(w.server.liveAggregates(), 2u) << "the old route's aggregate device is still there";
    auto played = w.play("headset");
    EXPECT_NEAR(played.at(0), 0.25f, 1e-6f);
    EXPECT_NEAR(played.at(1), 0.125f, 1e-6f);
    // If the gain and mode cells had been freed with the old route, its callback would read freed
    // memory in this run.
    w.play("speakers");  // the old route's callback still runs on the speakers
    Log::setSink({});
    // Three kinds of call were set to fail, but the whole teardown gives one warning.
    EXPECT_EQ(warnings.size(), 1u);

    // The faults must go first, or the server would refuse this cleanup too. Aggregate devices
    // that outlive the controller are then destroyed by hand.
    w.server.clearFaults();
    w.controller.reset();
    for (AudioObjectID id : w.server.aggregateIDs()) w.server.destroyAggregateDevice(id);
}

TEST(Reconcile, ASystemFailureDuringABuildIsReportedAndThePassGoesOn) {
    ControllerWorld w;
    NthTapFails hardware(w.server, 2);  // Beta's build, after Alpha's
    // The failure now arrives as an exception instead of a status. The pass must catch it, keep
    // Alpha's route and put the exception's text in the message.
    hardware.throws = true;
    auto c = startAlphaAndBeta(w, hardware);
    EXPECT_EQ(c->routes().count("a.first"), 1u);
    EXPECT_EQ(c->routes().count("b.second"), 0u);
    EXPECT_EQ(c->lastError(), "Couldn't create audio route (Resource temporarily unavailable).");
    EXPECT_EQ(w.server.liveTaps(), 1u) << "nothing of the failed build is left";
    c->refresh();
    EXPECT_EQ(c->routes().size(), 2u);
    EXPECT_EQ(c->lastError(), std::nullopt);
}

TEST(Reconcile, ResetRemovesEveryRouteAndTheStoredKey) {
    RouteWorld w;
    w.app(300, "org.example.video", "Video", true);
    // The second app arrives after the start, so the controller has to list it before its setting
    // can lead to a route.
    w.queue.drain();
    w.set(kMusic, [](AppSetting& s) { s.muted = true; });
    w.set("org.example.video", [](AppSetting& s) { s.channels = ChannelMode::right; });
    ASSERT_EQ(w.controller->routes().size(), 2u);

    w.controller->resetApps();
    EXPECT_TRUE(w.controller->settings().empty());
    EXPECT_TRUE(w.controller->routes().empty());
    EXPECT_FALSE(w.store.objectForKey("appSettings")) << "removed, not emptied";
    EXPECT_EQ(w.server.liveTaps() + w.server.liveAggregates() + w.server.liveIOProcs(), 0u);
    // A second controller on the same store reads what a restart would read.
    EXPECT_TRUE(AudioController::create(w.ports())->settings().empty()) << "the next start begins empty";
}

TEST(Reconcile, UpdatePrunesBackToTheDefaultAndNotifiesOnce) {
    RouteWorld w;
    const std::string app = "org.example.unlisted";  // not listed: no route build notifies besides the map
    int notifications = 0;
    w.controller->addObserver([&] { ++notifications; });
    w.set(app, [](AppSetting& s) { s.muted = !s.muted; });
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(w.controller->settings().at(app), (AppSetting{1.0f, true, std::nullopt, ChannelMode::stereo}));
    // The second toggle brings the setting back to the default, so its entry disappears, but the
    // update still notifies and writes.
    w.set(app, [](AppSetting& s) { s.muted = !s.muted; });
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(w.controller->settings().empty());
    w.set(app, [](AppSetting&) {});
    EXPECT_EQ(notifications, 3) << "also when the map ends up unchanged";
    EXPECT_EQ(w.appSettingsWrites(), 3u);
    // An empty string is a UID that is present, unlike nullopt, so the setting differs from the
    // default and is not pruned.
    w.set(app, [](AppSetting& s) { s.deviceUID = ""; });
    EXPECT_EQ(w.controller->settings().at(app).deviceUID, "") << "an empty UID is not the default";
}

TEST(Reconcile, ANonFiniteVolumeIsKeptInMemoryButNotStored) {
    RouteWorld w;
    w.set(kMusic, [](AppSetting& s) { s.volume = 0.5f; });
    auto stored = w.store.dataForKey("appSettings");
    // JSON has no form for infinity, so the new settings cannot be encoded and the document
    // written for 0.5 stays in the store.
    w.set(kMusic, [](AppSetting& s) { s.volume = std::numeric_limits<float>::infinity(); });
    EXPECT_TRUE(std::isinf(w.controller->settings().at(kMusic).volume));
    EXPECT_EQ(w.store.dataForKey("appSettings"), stored);
    ASSERT_NE(w.route(), nullptr) << "reconcile still ran";
    EXPECT_TRUE(std::isinf(w.route()->gainPtr()->load()));
}

}  // namespace
}  // namespace quavella
