// Near-valid scenarios: random scenarios for the scenario runner, each built valid step by step and then
// spoilt in a few places, the way careless or hostile input is: wrong types, numbers at and past their
// limits, missing and unknown fields, odd strings, deep nesting, stray bytes, steps out of order, and
// stored preference values that are almost a settings document. Each runs in-process; whatever the
// input, the runner must finish with 0 (and print only JSON lines) or with 2 and one "line N: ..." line
// naming a line of the scenario. Built with AddressSanitizer, the run also catches memory faults.
//
//   scenario_fuzz [--runs N] [--seed S]   run scenarios seed, seed+1, ... (defaults 1000 and 1)
//   scenario_fuzz --print I [--seed S]    print scenario I of that seed, to rerun it with the tool

#include "ScenarioRunner.h"
#include "StepParser.h"
#include "support/Sanitizers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#if defined(QUAVELLA_ADDRESS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using nlohmann::json;

// Builds one scenario as text, one JSON object per line. step() keeps a small model of the world
// in started_, uids_, processes_ and nextID_, so that later steps can name devices and processes
// made earlier. spoil() then edits the finished lines and leaves the model alone, which is why it
// must run last.
class Generator {
public:
    // The seed fixes the whole sequence of draws, so adding, removing or reordering a draw changes
    // which scenario a seed gives. The distributions' algorithms are left to the standard library,
    // so another library may give another scenario for the same seed.
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    std::string scenario() {
        std::vector<std::string> lines;
        const int steps = between(1, 24);
        for (int i = 0; i < steps; ++i) lines.push_back(step().dump());
        if (!started_ && chance(0.8)) lines.push_back(R"({"op":"start"})");
        // started_ tells whether step() made a start; the one appended above leaves it false, so a
        // snapshot then follows with an even chance.
        if (started_ || chance(0.5)) lines.push_back(R"({"op":"snapshot"})");
        // Four in ten scenarios stay as built; the others get one to three edits, which may fall
        // on the same line.
        const int mutations = chance(0.4) ? 0 : between(1, 3);
        for (int i = 0; i < mutations; ++i) spoil(lines);
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

private:
    // --- Randomness -------------------------------------------------------------------------------
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    // The vector must not be empty, since between(0, -1) breaks the distribution's rule that low
    // <= high. The result refers into the vector, so with a braced list it lives only until the
    // end of the full expression and has to be copied there.
    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(between(0, static_cast<int>(from.size()) - 1))];
    }

    // --- Values -----------------------------------------------------------------------------------
    std::string uid() { return pick<std::string>({"spk", "usb", "hdmi", "local.quavella.agg.X", "", "Ünïcödé"}); }
    // With nothing plugged in, this falls back to an arbitrary uid, so a step can name a device
    // the world does not have.
    std::string plugged() { return uids_.empty() ? uid() : pick(uids_); }
    std::uint32_t process() { return processes_.empty() ? 90 : pick(processes_); }
    std::int32_t pid() { return pick<std::int32_t>({501, 502, 503, 1, 2147483647}); }
    std::string appKey() {
        return pick<std::string>({"com.example.player", "org.example.call", "pid:501", "pid:503", "", "x"});
    }
    // Gives a JSON string that holds the text, not the nested value itself: depth 2 yields [[0]]
    // or {"a":{"a":0}}. oddValue() parses that text, while settingsText() stores it as it is.
    static json deep(int depth, bool objects) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
        text += "0";
        for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
        return text;  // as text: the caller decides whether it is parsed
    }
    // The last case nests another odd value. It is drawn one time in six, so the recursion soon
    // ends: 1.2 levels on average.
    json oddValue() {
        switch (between(0, 5)) {
        case 0: return pick<json>({nullptr, true, false, json::array(), json::object(), json::array({1, 2})});
        case 1:
            // Several numbers are neighbours on either side of an edge: 2147483647 is the largest
            // signed 32-bit integer and 2147483648 one past it, as 4294967295 and 4294967296 are
            // for unsigned.
            return pick<json>({0, -1, 1, 2, 3, 64, 65, 65536, 65537, 1000000, 1000001, 2147483647, 2147483648LL,
                               -2147483648LL, -2147483649LL, 4294967295LL, 4294967296LL});
        // 3.4e38 still fits a float, whose largest finite value is about 3.4028e38, and 3.5e38
        // does not. 31536000 is also the longest advance step() writes.
        case 2: return pick<json>({-0.0, 0.5, 1.5, 2.0, 1e-320, 1e308, -1e308, 31536000, 31536001, 3.4e38, 3.5e38});
        case 3:
            // The text with a line break would split an error message that echoed it unescaped,
            // and judge() accepts a single line. The explicit length 3 keeps the null byte, at
            // which a plain literal would end.
            return pick<std::string>({"", " ", "2", "true", "null", "line 3: fake\nline 4: fake", std::string("a\0b", 3),
                                      "\u2028", "spk"});
        case 4: return json::parse(deep(pick<int>({1, 99, 100, 101, 300}), chance(0.5)).get<std::string>());
        default: return json::object({{"kind", pick<std::string>({"constant", "sine", "silence", "square"})},
                                      {"value", oddValue()}});
        }
    }
    // Stored bytes under "appSettings": mostly a settings document, now and then spoilt.
    std::string settingsText() {
        // Cases 0 and 1 come up once in five each; the other three draws build a document.
        switch (between(0, 4)) {
        case 0: return deep(pick<int>({2, 100, 101, 5000}), chance(0.5)).get<std::string>();
        // 1e400 is beyond the range of a double, so a json number could not carry it; it has to be
        // written as text.
        case 1: return pick<std::string>({"", "{", "[]", "null", "{\"a\":1}", "{\"a\":{}}", "{\"a\":{\"volume\":1e400}}"});
        default: {
            json document = json::object();
            const int apps = between(0, 3);
            for (int i = 0; i < apps; ++i) {
                json record = json::object();
                if (chance(0.7)) record["volume"] = chance(0.8) ? json(between(0, 150) / 100.0) : oddValue();
                if (chance(0.5)) record["muted"] = chance(0.8) ? json(chance(0.5)) : oddValue();
                if (chance(0.5)) record["deviceUID"] = chance(0.8) ? json(uid()) : oddValue();
                if (chance(0.5)) record["channels"] = chance(0.8) ? json(between(0, 2)) : oddValue();
                if (chance(0.1)) record["extra"] = oddValue();
                // appKey() can return the same key again, and the later record then replaces the
                // earlier one.
                document[appKey()] = record;
            }
            return document.dump();
        }
        }
    }

    // --- Valid steps for the world as generated so far ----------------------------------------------
    json step() {
        // Draws again until a kind fits the world. Before the start, kinds 14 to 22 are rejected,
        // as are 2, 4 and 5 while there is no device or process to act on. Kinds such as 3 and 11
        // fit in any state, so the loop ends.
        for (;;) {
            const int kind = between(0, 22);
            if (kind == 0 && !started_) return {{"op", "version"}, {"value", pick<std::string>({"14.1.0", "14.2", "15.0.0", "13.0"})}};
            if (kind == 1) {
                // json::array is spelt out because braces around a single element may be read as
                // that element itself instead of a list of one.
                json d = {{"op", "device"}, {"uid", uid()}, {"name", "Device"}, {"out", json::array({between(1, 8)})}};
                if (chance(0.3)) d["in"] = json::array({between(1, 2)});
                if (chance(0.3)) d["id"] = nextID_++;
                if (chance(0.1)) d["unreadable"] = json::array({pick<std::string>({"uid", "name", "slay"})});
                uids_.push_back(d["uid"]);
                return d;
            }
            if (kind == 2 && !uids_.empty()) {
                const std::string uid = plugged();
                if (chance(0.5)) return {{"op", "default"}, {"uid", uid}};
                // Takes out one entry. The same uid can be in the list twice, since device steps
                // do not look for duplicates, and the second entry then remains. The search cannot
                // fail, because uids_ is not empty and plugged() has just picked from it.
                uids_.erase(std::find(uids_.begin(), uids_.end(), uid));
                return {{"op", "unplug"}, {"uid", uid}};
            }
            if (kind == 3) {
                const std::uint32_t id = nextID_++;
                processes_.push_back(id);
                json p = {{"op", "process"}, {"objectID", id}, {"pid", pid()}, {"playing", chance(0.7)}};
                if (chance(0.6)) p["bundleID"] = pick<json>({"com.example.player", "org.example.call", nullptr});
                if (chance(0.6)) p["signal"] = {{"kind", "constant"}, {"value", 0.5}};
                return p;
            }
            if (kind == 4 && !processes_.empty()) return {{"op", "playing"}, {"objectID", process()}, {"value", chance(0.5)}};
            if (kind == 5 && !processes_.empty()) {
                const std::uint32_t id = process();
                std::erase(processes_, id);
                return {{"op", "endProcess"}, {"objectID", id}};
            }
            if (kind == 6)
                return {{"op", "app"}, {"pid", pid()}, {"bundlePath", pick<std::string>({"/Applications/Player.app", "/usr/bin/x"})},
                        {"bundleID", "com.example.player"}, {"name", "Player"}, {"icon", chance(0.5)}};
            if (kind == 7) return {{"op", "responsible"}, {"pid", pid()}, {"is", pid()}};
            if (kind == 8 && !started_) {
                switch (between(0, 2)) {
                case 0: return {{"op", "store"}, {"key", "appSettings"}, {"data", settingsText()}};
                case 1:
                    if (chance(0.7)) return {{"op", "store"}, {"key", "keepOutput"}, {"bool", chance(0.5)}};
                    // A string under the key that otherwise gets a bool, so the stored type is
                    // wrong although the step is well formed.
                    return {{"op", "store"}, {"key", "keepOutput"}, {"string", "no"}};
                default: return {{"op", "store"}, {"key", "preferredOutputUID"}, {"string", uid()}};
                }
            }
            if (kind == 9)
                return {{"op", "fail"},
                        {"call", pick<std::string>({"createProcessTap", "createAggregateDevice", "createIOProc", "start",
                                                    "stop", "destroyProcessTap", "getPropertyData", "setPropertyData"})},
                        {"status", pick<int>({-1, 1, 560947818})},
                        {"times", between(1, 3)}};
            if (kind == 10 && !started_) {
                started_ = true;
                return {{"op", "start"}};
            }
            if (kind == 11) return {{"op", pick<std::string>({"drain", "wake", "sessionActive", "screensWake"})}};
            if (kind == 12) return {{"op", "advance"}, {"seconds", pick<double>({0, 0.5, 2, 19.9, 20, 3600, 31536000})}};
            if (kind == 13) return {{"op", "cycles"}, {"n", between(1, 3)}, {"frames", pick<int>({1, 64, 512})}};
            if (!started_) continue;
            // Also takes the kinds that found no match above once started: 0, 8 and 10, and 2, 4
            // or 5 when there is no device or process left. Kind 8, for example, is a store before
            // the start and an update after it.
            if (kind <= 17) {
                json u = {{"op", "update"}, {"app", appKey()}};
                switch (between(0, 4)) {
                // 1e39 is finite as a double but too large for a float.
                case 0: u["volume"] = pick<double>({0, 0.5, 0.999, 1, 1.001, 1.5, 2.5, -1, 1e39}); break;
                case 1: u["muted"] = chance(0.5); break;
                case 2: u["toggleMute"] = true; break;
                case 3: u["deviceUID"] = chance(0.3) ? json(nullptr) : json(plugged()); break;
                default: u["channels"] = between(0, 2); break;
                }
                return u;
            }
            if (kind == 18) return {{"op", "resetApps"}};
            if (kind == 19) return {{"op", "selectSystemOutput"}, {"uid", plugged()}};
            if (kind == 20) return {{"op", chance(0.5) ? "keepOutput" : "launchAtLogin"}, {"value", chance(0.5)}};
            return {{"op", "snapshot"}};
        }
    }

    // --- Spoiling -----------------------------------------------------------------------------------
    void spoil(std::vector<std::string>& lines) {
        if (lines.empty()) return;
        std::string& line = lines[static_cast<std::size_t>(between(0, static_cast<int>(lines.size()) - 1))];
        // Without exceptions, a line broken by an earlier edit yields a discarded value, for which
        // is_object() is false.
        json parsed = json::parse(line, nullptr, false);
        const int kind = between(0, 8);
        // Kinds 0 to 3 edit members and need an intact object. On a line that no longer parses
        // they go on to the second switch, where they end in its default and swap two lines, as
        // kind 8 does.
        if (kind <= 3 && parsed.is_object() && !parsed.empty()) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : parsed.items()) keys.push_back(key);
            const std::string key = pick(keys);
            switch (kind) {
            case 0: parsed[key] = oddValue(); break;  // a value of the wrong type or out of range
            case 1: parsed.erase(key); break;
            case 2: parsed[pick<std::string>({"x", "volum", "", "\n", "op2"})] = oddValue(); break;
            default:
                // dump() escapes the line break in the last name, so the step stays on one line; a
                // message that echoed it raw would not.
                parsed["op"] = pick<std::string>({"snapshot", "start", "store", "update", "Snapshot", "", "drain\nline 1: x"});
                break;
            }
            // dump() throws on invalid UTF-8, but a stray 0xff byte would already have made the
            // parse above fail.
            line = parsed.dump();
            return;
        }
        // The end of the line is included: there, cutting changes nothing and inserting appends.
        const std::size_t at = static_cast<std::size_t>(between(0, static_cast<int>(line.size())));
        switch (kind) {
        case 4: line.resize(at); break;  // cut short
        // An inserted line break turns one step into two lines, which shifts the numbers of those
        // after it.
        case 5: line.insert(at, 1, pick<char>({'\0', '\xff', '"', '\\', '\n', '{', ']', ','})); break;
        // Past the opening brace this gives, for example, {"op":"drain","op":"start"}. With at 0
        // the text lands before the brace and the line is no longer JSON. An empty line has at 0
        // too, so position 1 is not used on it.
        case 6: line.insert(at > 0 ? 1 : 0, R"("op":"drain",)"); break;  // a repeated member, now and then
        // line refers into lines, and push_back may move the elements, so line must not be used
        // after this.
        case 7: lines.push_back(std::string(line)); break;                             // a step again, at the end
        default: std::swap(line, lines[static_cast<std::size_t>(between(0, static_cast<int>(lines.size()) - 1))]);
        }
    }

    std::mt19937_64 rng_;
    // Set when step() emits a start. From then on it makes no more version, store or start steps,
    // and the app and output steps become possible.
    bool started_ = false;
    std::vector<std::string> uids_;
    std::vector<std::uint32_t> processes_;
    // Devices and processes share the counter, so the ids handed out do not repeat. At most 24
    // steps take at most one id each, which keeps them within 40 to 63.
    std::uint32_t nextID_ = 40;
};

// Seed 1 starts at generator seed 1000003 and seed 2 at 2000006, so neighbouring seeds share no
// scenario in runs of up to 1000003. The run and --print both come through here, which is what
// makes a reported scenario reproducible.
std::string scenarioNumbered(std::uint64_t seed, std::uint64_t index) {
    return Generator(seed * 1'000'003 + index).scenario();
}

// Empty when the run's outcome is one the runner promises; otherwise what is wrong with it.
std::string judge(const std::string& scenario, int status, const std::string& out, const std::string& err) {
    // Splits at line breaks, those inserted by spoil() included, so that line N of a message is
    // lines[N - 1].
    std::vector<std::string> lines;
    std::istringstream in(scenario);
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    std::istringstream printed(out);
    for (std::string line; std::getline(printed, line);) {
        // Checked before the status, so output printed ahead of a bad line has to be well formed
        // too.
        const json snapshot = json::parse(line, nullptr, false);
        if (!snapshot.is_object() || !snapshot.contains("server")) return "printed a line that is not a snapshot";
    }
    if (status == 0) return err.empty() ? "" : "exit 0 with an error message";
    if (status != quavella::ScenarioRunner::kBadInput) return "exit status " + std::to_string(status);
    // Static, so the pattern is compiled once for the whole run. regex_match has to cover the
    // entire text, so a second line or a missing final line break fails.
    static const std::regex message(R"(line ([0-9]+): [^\n]+\n)");
    std::smatch match;
    if (!std::regex_match(err, match, message)) return "an error message that is not one \"line N: ...\" line";
    const unsigned long number = std::stoul(match[1]);
    // Zero has to be ruled out before number - 1 is used as an index, where it would wrap around.
    if (number < 1 || number > lines.size()) return "an error for line " + match[1].str() + ", which does not exist";
    if (quavella::StepParser::isComment(lines[number - 1])) return "an error for a comment line";
    return "";
}

// Global because the sanitizer's callback takes no arguments. main() uses it as its loop counter,
// so it names the scenario being run.
std::uint64_t running = 0;
std::uint64_t runningSeed = 0;

void sayWhichScenario() {
    std::fprintf(stderr, "scenario_fuzz: this was scenario %llu of seed %llu; see it with --print %llu --seed %llu\n",
                 static_cast<unsigned long long>(running), static_cast<unsigned long long>(runningSeed),
                 static_cast<unsigned long long>(running), static_cast<unsigned long long>(runningSeed));
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t runs = 1000, seed = 1;
    // Signed so that -1 can mean no --print was given, while 0 remains a valid scenario number.
    long long print = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::uint64_t value = std::stoull(argv[i + 1]);
        if (flag == "--runs") runs = value;
        else if (flag == "--seed") seed = value;
        else if (flag == "--print") print = static_cast<long long>(value);
        else {
            std::cerr << "usage: scenario_fuzz [--runs N] [--seed S] [--print I]\n";
            return 2;
        }
    }
    if (print >= 0) {
        std::cout << scenarioNumbered(seed, static_cast<std::uint64_t>(print));
        return 0;
    }
#if defined(QUAVELLA_ADDRESS_SANITIZER)
    // Called when the sanitizer is about to end the process, so that a memory fault is reported
    // with its scenario; judge() does not get to run then.
    __sanitizer_set_death_callback(sayWhichScenario);
#endif
    runningSeed = seed;
    std::map<int, std::uint64_t> outcomes;
    double slowest = 0;
    std::uint64_t slowestIndex = 0;
    const auto start = std::chrono::steady_clock::now();
    for (running = 0; running < runs; ++running) {
        const std::string scenario = scenarioNumbered(seed, running);
        std::istringstream input(scenario);
        std::ostringstream out, err;
        const auto began = std::chrono::steady_clock::now();
        const int status = quavella::ScenarioRunner(input, out, err).run();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (took > slowest) {
            slowest = took;
            slowestIndex = running;
        }
        ++outcomes[status];
        // The first bad outcome ends the run with 1, after naming the scenario so that it can be
        // printed again.
        if (const std::string wrong = judge(scenario, status, out.str(), err.str()); !wrong.empty()) {
            sayWhichScenario();
            std::cerr << "scenario_fuzz: " << wrong << "\nstandard error was: " << err.str().substr(0, 2000) << "\n";
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Other statuses have already ended the run through judge(). Indexing the map adds a zero for
    // an outcome that did not occur.
    std::cout << "scenario_fuzz: " << runs << " near-valid scenarios of seed " << seed << " in " << seconds
              << " s: " << outcomes[0] << " ran through, " << outcomes[2] << " stopped at a bad line; the slowest, "
              << slowestIndex << ", took " << slowest << " s\n";
    return 0;
}
