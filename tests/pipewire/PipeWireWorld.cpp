/*
 * Drives a private PipeWire through its command line tools and checks what the sinks play. Sinks
 * are made with pw-cli and the default is chosen with pw-metadata, while shell pipelines and the
 * probe act as the playing applications. The controller runs on a manual queue, so work posted to
 * it happens when a wait or a setter here drains that queue. A test adds sinks first, then
 * players, starts the controller, changes settings and compares peaks. The destructor undoes this
 * in reverse, the controller first and the sinks last.
 */
#include "pipewire/PipeWireWorld.h"

#include "pipewire/PipeWireDaemons.h"
#include "platform/pipewire/PipeWireGraph.h"

#include <cmath>
#include <sstream>
#include <thread>

namespace quavella::testing {

// Until the suite's environment sets this, the world's constructor returns early and never asks
// after the daemons.
bool PipeWireSuite::available = false;
std::string PipeWireSuite::unavailableBecause;
bool PipeWireSuite::required = false;
std::string PipeWireSuite::probe;
std::string PipeWireSuite::utility;

namespace {

// The separator goes in only once there is text before it: {"FL", "FR"} with a space gives "FL
// FR", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// The signal on standard output, as a WAV stream for pw-play and paplay.
// 16-bit: pw-play misreads 32-bit WAV streams from a pipe.
const char* kSignal = "sox -q -n -r 48000 -c 2 -e signed -b 16 -t wav - synth 600 sine 1000 sine 1000 remix 1v0.8 2v0.4";

}  // namespace

PipeWireWorld::PipeWireWorld(std::string testPrefix) : prefix(std::move(testPrefix)) {
    if (!PipeWireSuite::available) return;
    // A non-fatal failure: a daemon that died in an earlier test is reported here, and this test
    // still runs.
    if (std::string gone = suiteDaemons().stopped(); !gone.empty()) ADD_FAILURE() << "these daemons died:" << gone;
}

PipeWireWorld::~PipeWireWorld() {
    // Reverse order of start(): each of these was built on a reference to the ones released after
    // it.
    controller.reset();  // routes go first: every app plays normally again
    apps.reset();
    streams.reset();
    server.reset();
    monitors_.clear();
    clients_.clear();
    // The sinks linger after the pw-cli that made them has exited, so they need destroying by
    // name. Recorders and players are gone by now.
    for (const std::string& sink : sinks_) Subprocess::output({"pw-cli", "destroy", sink});
}

std::string PipeWireWorld::addSink(const std::string& name, const std::vector<std::string>& positions, int priority,
                                   bool suspends) {
    const std::string uid = prefix + "-" + name;
    const std::string description = prefix + " " + name;
    std::ostringstream props;
    // The description holds a space and is quoted; node.name is not, so the prefix and the name
    // must be single words. With prefix T and name mono, the node is T-mono and its description "T
    // mono".
    props << "{ factory.name=support.null-audio-sink node.name=" << uid << " node.description=\"" << description
          << "\" media.class=Audio/Sink audio.position=[" << joined(positions, " ")
          << "] object.linger=true priority.session=" << priority << " priority.driver=" << priority
          << (suspends ? "" : " session.suspend-timeout-seconds=0") << " }";
    Subprocess::output({"pw-cli", "create-node", "adapter", props.str()});
    if (!suspends) sinks_.push_back(uid);
    // Ready when WirePlumber has configured its ports (their alias begins with the description).
    EXPECT_TRUE(eventually([&] {
        // The opening quote and the colon make the match exact: a sink described "T six" is not
        // taken for ready because "T sixth" has its ports.
        auto ports = Subprocess::output({"pw-cli", "ls", "Port"});
        return ports && ports->find("\"" + description + ":playback_") != std::string::npos;
    })) << uid << " has no ports";
    return uid;
}

std::string PipeWireWorld::addDefaultSink(const std::string& name, bool suspends) {
    // 2000 outranks the 1000 that addSink() gives by default.
    const std::string uid = addSink(name, {"FL", "FR"}, 2000, suspends);
    setDefault(uid);
    return uid;
}

void PipeWireWorld::removeSink(const std::string& uid) {
    Subprocess::output({"pw-cli", "destroy", uid});
    // Forgotten here so that the destructor does not destroy it a second time.
    std::erase(sinks_, uid);
}

void PipeWireWorld::setDefault(const std::string& uid) {
    // Writes the configured default, then polls the other key, the default in effect, until the
    // session manager has followed.
    Subprocess::output({"pw-metadata", "0", std::string(PipeWireGraph::kConfiguredSinkKey),
                        PipeWireGraph::nameAsJSON(uid), "Spa:String:JSON"});
    eventually([&] { return defaultSink() == uid; });
}

std::string PipeWireWorld::defaultSink() const {
    auto text = Subprocess::output({"pw-metadata", "0", std::string(PipeWireGraph::kDefaultSinkKey)});
    if (!text) return {};
    auto start = text->find("value:'");
    if (start == std::string::npos) return {};
    auto end = text->find("' type:", start);
    // 7 is the length of value:' so the slice starts at the JSON itself and stops before the
    // closing quote. Failed or missing output gives an empty name, which makes setDefault() go on
    // polling.
    return PipeWireGraph::nameInJSON(text->substr(start + 7, end - start - 7)).value_or("");
}

Subprocess& PipeWireWorld::play(const std::string& props) {
    // The props stand inside single quotes for the shell: double quotes may be used in them, a
    // single quote would end them early.
    const std::string command = std::string(kSignal) + " | exec pw-play -P '{ " + props + " }' -";
    clients_.push_back(std::make_unique<Subprocess>(std::vector<std::string>{"sh", "-c", command}));
    // The reference stays good when more clients are added, since the vector holds pointers; it
    // ends with the world.
    return *clients_.back();
}

Subprocess& PipeWireWorld::playPulse(const std::string& appID, const std::string& name) {
    // Neither value is quoted for the shell, so both must be free of spaces and shell characters.
    const std::string command = std::string(kSignal) + " | exec paplay --property=application.id=" + appID +
                                " --property=application.name=" + name;
    clients_.push_back(std::make_unique<Subprocess>(std::vector<std::string>{"sh", "-c", command}));
    return *clients_.back();
}

namespace {

// A sine on standard output, as a WAV stream: `left` and `right` are its levels.
std::string tone(float left, float right, double seconds) {
    std::ostringstream command;
    command << "sox -q -n -r 48000 -c 2 -e signed -b 16 -t wav - synth " << seconds << " sine 1000 sine 1000 remix ";
    auto channel = [&](int n, float level) {
        // In sox's remix a plain 0 is a silent channel. Levels 0.4 and 0 give "remix 1v0.4 0".
        if (level == 0) command << "0";
        else command << n << "v" << level;
    };
    channel(1, left);
    command << " ";
    channel(2, right);
    return command.str();
}

}  // namespace

Subprocess& PipeWireWorld::playTone(const std::string& props, float left, float right, double seconds) {
    const std::string command = tone(left, right, seconds) + " | exec pw-play -P '{ " + props + " }' -";
    clients_.push_back(std::make_unique<Subprocess>(std::vector<std::string>{"sh", "-c", command}));
    return *clients_.back();
}

Subprocess& PipeWireWorld::playPulseTone(const std::string& props, float left, float right, double seconds) {
    std::string command = tone(left, right, seconds) + " | exec paplay";
    std::istringstream words(props);
    // Splits at white space, one --property for each word, so a value cannot contain a space.
    for (std::string word; words >> word;) command += " --property=" + word;
    clients_.push_back(std::make_unique<Subprocess>(std::vector<std::string>{"sh", "-c", command}));
    return *clients_.back();
}

Subprocess& PipeWireWorld::playProbe(const std::vector<std::string>& args) {
    // No shell in between: arguments with control characters or spaces arrive as given, and
    // signals sent to the returned process reach the probe itself.
    std::vector<std::string> all = {PipeWireSuite::probe, "play"};
    all.insert(all.end(), args.begin(), args.end());
    clients_.push_back(std::make_unique<Subprocess>(all));
    return *clients_.back();
}

AudioController& PipeWireWorld::start() {
    // Each object takes the one before it by reference, which fixes this order. Whatever a test
    // changes in the store or the desktop beforehand is there when the controller is created.
    server = std::make_unique<PipeWireAudioServer>(queue);
    streams = std::make_unique<PipeWireStreamApplications>(*server);
    apps = std::make_unique<LinuxRunningApplications>(desktop, *streams);
    controller = AudioController::create(ControllerPorts{*server, store, *apps, *apps, queue, timers, events, clock,
                                                         version, loginItems, launchAgent});
    // Runs what creation posted, so the caller gets a controller that has caught up.
    queue.drain();
    return *controller;
}

::testing::AssertionResult PipeWireWorld::startWithApp(const std::string& appID) {
    // A later call for another app just waits for it, as the running controller is kept.
    if (!controller) start();
    if (pump([&] { return listed(appID) != nullptr; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << appID << " was never listed";
}

SinkMonitor& PipeWireWorld::monitor(const std::string& uid, const std::vector<std::string>& positions) {
    monitors_.push_back(std::make_unique<SinkMonitor>(uid, positions));
    EXPECT_TRUE(monitors_.back()->waitUntilRecording()) << "no audio from " << uid << "'s monitor";
    return *monitors_.back();
}

bool PipeWireWorld::pump(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return eventually([&] {
        // Draining comes before the check, so done() sees the effects of the work just run. Tests
        // pass a condition that is never true to keep the queue running for a fixed time.
        queue.drain();
        return done();
    }, timeout);
}

::testing::AssertionResult PipeWireWorld::settle(std::chrono::milliseconds timeout) {
    // One deadline for all rounds: if the first takes 4000 ms of 10000, the second has 6000 left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        queue.drain();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!server->settle(std::max(left, 0ms))) return ::testing::AssertionFailure() << "the backend never settled";
    } while (queue.drain() > 0);
    // Reached when a drain right after the backend settled found nothing to run; work that did run
    // may have asked the server for more, hence another round.
    return ::testing::AssertionSuccess();
}

// Needs a started controller. Look the app up again after the queue has run instead of keeping the
// pointer, since the list may have changed.
const AudioApp* PipeWireWorld::listed(const std::string& appID) const {
    for (const AudioApp& app : controller->apps())
        if (app.id == appID) return &app;
    return nullptr;
}

void PipeWireWorld::set(const std::string& appID, const AudioController::Mutation& mutate) {
    const AudioApp* app = listed(appID);
    // Leaves this function only: the test goes on, with the failure recorded and no setting
    // changed.
    ASSERT_TRUE(app) << appID << " is not listed";
    controller->update(*app, mutate);
    // Lets tests ask routed() straight after a change.
    queue.drain();
}

bool PipeWireWorld::routed(const std::string& appID) const { return controller->routes().count(appID) > 0; }

::testing::AssertionResult PipeWireWorld::expectPeaks(SinkMonitor& monitor, const std::vector<float>& expected,
                                                      float tolerance, std::chrono::milliseconds timeout) {
    std::vector<float> seen;
    auto matches = [&] {
        if (seen.size() != expected.size()) return false;
        // Written as a negated <= so that a NaN peak counts as a mismatch. With 0.4 expected and a
        // tolerance of 0.01, 0.395 passes and 0.42 does not.
        for (std::size_t c = 0; c < seen.size(); ++c)
            if (!(std::fabs(seen[c] - expected[c]) <= tolerance)) return false;
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        // Keeps posted route work moving between measurements; at least one is taken, even with a
        // zero timeout.
        queue.drain();
        seen = monitor.settledPeaks(100ms, 300ms);
        if (matches()) return ::testing::AssertionSuccess();
    } while (std::chrono::steady_clock::now() < deadline);
    std::ostringstream text;
    text << "peaks";
    for (float p : seen) text << " " << p;
    text << ", expected";
    for (float e : expected) text << " " << e;
    return ::testing::AssertionFailure() << text.str();
}

std::vector<std::string> PipeWireWorld::helperNodes() {
    auto listing = Subprocess::output({"pw-cli", "ls", "Node"});
    // A marker instead of an empty list, so that a failed pw-cli cannot pass for "no helper
    // nodes".
    if (!listing) return {"(pw-cli failed)"};
    std::vector<std::string> names;
    std::istringstream lines(*listing);
    const std::string key = "node.name = \"";
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find(key);
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + key.size());
        // Cuts at the closing quote of the value, before the prefix is compared.
        name = name.substr(0, name.find('"'));
        if (name.starts_with(PipeWireGraph::kOwnNodePrefix)) names.push_back(name);
    }
    return names;
}

std::string PipeWireWorld::nodeState(const std::string& name) {
    auto info = Subprocess::output({"pw-cli", "info", name});
    if (!info) return {};
    const std::string key = "state: \"";
    auto at = info->find(key);
    if (at == std::string::npos) return {};
    std::string state = info->substr(at + key.size());
    // A line such as state: "idle" yields idle. A failed pw-cli gives the same empty string as a
    // missing node.
    return state.substr(0, state.find('"'));
}

std::vector<std::string> PipeWireWorld::targetEntries() {
    std::vector<std::string> entries;
    auto text = Subprocess::output({"pw-metadata"});
    // As in helperNodes(), failure must not look like an absence of entries.
    if (!text) return {"(pw-metadata failed)"};
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
        if (line.find("key:'target.object'") != std::string::npos) entries.push_back(line);
    return entries;
}

}  // namespace quavella::testing
