/*
 * Turns one scenario line into a JSON step whose form is fully checked, or throws ScenarioError.
 * parse first reads the text strictly, then finds the op's entry in the schema table, checks every
 * field against its type and finally checks which fields are present. Whether the step fits the
 * world, such as an ID already in use, is left to ScenarioWorld::check. ScenarioWorld::apply
 * converts fields without testing them, so the table and the type checks here must stay as strict
 * as that code needs.
 */
#include "StepParser.h"

#include "ScenarioError.h"
#include "routes/ChannelMode.h"
#include "platform/sim/SimulatedAudioServer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quavella::StepParser {
namespace {

using nlohmann::json;

// Each value stands for a JSON type together with its permitted range. checkField has one case per
// value and no default, so a type added here without a case would be accepted unchecked.
enum class Type {
    boolean,
    trueOnly,
    number,         // any finite number
    seconds,        // a finite number from 0 to one year
    int32,
    objectID,       // 2 .. 2^32-1 (1 is the system object)
    pid,            // a positive 32-bit process ID
    count,          // a positive integer up to one million
    frames,         // a positive integer up to 65536
    channelMode,    // 0, 1 or 2
    string,
    storedData,     // a string; when it is JSON, nested at most kMaxDataDepth levels
    stringOrNull,
    version,        // "a.b" or "a.b.c"
    callName,       // an operation of the simulated server
    outChannels,    // at least one buffer, each 1 .. 64 channels
    inChannels,     // any number of buffers, each 1 .. 64 channels
    unreadable,     // a list of "uid", "name", "slay"
    signal,
};

// A choice field is not marked required: parse enforces the exactly-one rule for the group as a
// whole.
struct Field {
    const char* name;
    Type type;
    bool required = false;
    bool choice = false;  // exactly one of an op's choice fields must be present
};

// Built once, on the first call. A field written {"volume", Type::number, false, true} is optional
// by itself but belongs to its op's choice group. A new op or field also needs handling in
// ScenarioWorld::apply, and an op that depends on the controller's state must be added to the op
// lists there.
const std::map<std::string, std::vector<Field>>& schemas() {
    static const std::map<std::string, std::vector<Field>> table = {
        // The world.
        {"version", {{"value", Type::version, true}}},
        {"device",
         {{"id", Type::objectID},
          {"uid", Type::string, true},
          {"name", Type::string, true},
          {"out", Type::outChannels, true},
          {"in", Type::inChannels},
          {"unreadable", Type::unreadable}}},
        {"unplug", {{"uid", Type::string, true}}},
        {"default", {{"uid", Type::string, true}}},
        {"process",
         {{"objectID", Type::objectID, true},
          {"pid", Type::pid, true},
          {"bundleID", Type::stringOrNull},
          {"playing", Type::boolean},
          {"signal", Type::signal}}},
        {"playing", {{"objectID", Type::objectID, true}, {"value", Type::boolean, true}}},
        {"endProcess", {{"objectID", Type::objectID, true}}},
        {"app",
         {{"pid", Type::pid, true},
          {"bundlePath", Type::string},
          {"bundleID", Type::string},
          {"name", Type::string},
          {"icon", Type::boolean}}},
        {"responsible", {{"pid", Type::pid, true}, {"is", Type::pid, true}}},
        {"store",
         {{"key", Type::string, true},
          {"bool", Type::boolean, false, true},
          {"string", Type::string, false, true},
          {"data", Type::storedData, false, true}}},
        {"fail", {{"call", Type::callName, true}, {"status", Type::int32, true}, {"times", Type::count}}},
        // Lifecycle.
        {"start", {}},
        {"drain", {}},
        {"advance", {{"seconds", Type::seconds, true}}},
        {"wake", {}},
        {"sessionActive", {}},
        {"screensWake", {}},
        // User actions.
        {"update",
         {{"app", Type::string, true},
          {"volume", Type::number, false, true},
          {"muted", Type::boolean, false, true},
          {"toggleMute", Type::trueOnly, false, true},
          {"deviceUID", Type::stringOrNull, false, true},
          {"channels", Type::channelMode, false, true}}},
        {"resetApps", {}},
        {"selectSystemOutput", {{"uid", Type::string, true}}},
        {"keepOutput", {{"value", Type::boolean, true}}},
        {"launchAtLogin", {{"value", Type::boolean, true}}},
        // Audio and output.
        {"cycles", {{"n", Type::count, true}, {"frames", Type::frames, true}}},
        {"snapshot", {}},
    };
    return table;
}

// The snapshot copies and prints stored data that is JSON as a document, recursively.
constexpr int kMaxDataDepth = 100;

// Being noreturn lets a function end in this call without returning a value, as the catch blocks
// of parseStrict do.
[[noreturn]] void fail(const std::string& what) { throw ScenarioError(what); }

// Text from the scenario as a JSON string, so that a newline or NUL in it cannot break the message.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// How deeply the text nests when it is JSON; 0 when it is not JSON (or is a plain value). Counted
// on the parser's events, without building the document.
class DepthCounter : public json::json_sax_t {
public:
    // The greatest number of objects and arrays open at once; it keeps its value as they close.
    int deepest = 0;

    // Returning true tells the parser to go on. Plain values do not affect the depth, so their
    // handlers do nothing else.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    // Returning false ends the parse, which makes sax_parse return false and jsonDepth answer 0.
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

private:
    // The increment comes before the comparison, so the outermost container counts as level 1. For
    // [[1],[2]] the depth goes 1, 2, 1, 2 and deepest ends at 2.
    bool enter() {
        deepest = std::max(deepest, ++depth_);
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }
    int depth_ = 0;
};

// Broken text such as "[[1" gives 0 although two levels were opened. It needs no limit, because
// the snapshot shows such data as null instead of building a document.
int jsonDepth(const std::string& text) {
    DepthCounter counter;
    return json::sax_parse(text, &counter) ? counter.deepest : 0;
}

// Both bounds are inclusive, and high must not be negative. Numbers written as floating point,
// such as 3.0, are refused even when they are whole.
bool integerIn(const json& v, std::int64_t low, std::int64_t high) {
    // The parser holds non-negative integers as unsigned. Comparing with high first, still
    // unsigned, refuses values above the signed 64-bit range before the cast could turn them
    // negative.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
                                      low <= static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return low <= v.get<std::int64_t>() && v.get<std::int64_t>() <= high;
    return false;
}

// ScenarioWorld reads these fields as double, so integers are accepted as well.
bool finiteNumber(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// An empty list passes only when atLeastOne is false, which is how a device may have no input
// buffers.
bool channelList(const json& v, bool atLeastOne) {
    if (!v.is_array() || (atLeastOne && v.empty())) return false;
    for (const auto& n : v)
        if (!integerIn(n, 1, 64)) return false;
    return true;
}

// The rules between fields are checked here because the schema table describes a signal as a
// single field. The where text is the quoted field name and begins each message about a member.
void checkSignal(const json& v, const std::string& where) {
    if (!v.is_object()) fail(where + " must be an object");
    static const std::set<std::string> known = {"kind", "value", "left", "right", "frequency"};
    // This pass proves that every member except "kind" is a finite number, which the read of
    // "frequency" below relies on.
    for (const auto& [key, value] : v.items()) {
        if (!known.contains(key)) fail("unknown field " + quoted(key) + " in " + where);
        if (key != "kind" && !finiteNumber(value)) fail(where + "." + key + " must be a number");
    }
    if (!v.contains("kind") || !v["kind"].is_string()) fail(where + ".kind must be \"constant\", \"sine\" or \"silence\"");
    const auto kind = v["kind"].get<std::string>();
    const bool value = v.contains("value"), left = v.contains("left"), right = v.contains("right");
    // Silence returns early, since the level rule further down would demand "value" or a left and
    // right pair.
    if (kind == "silence") {
        if (value || left || right || v.contains("frequency")) fail("a silent " + where + " takes no levels");
        return;
    }
    if (kind != "constant" && kind != "sine") fail(where + ".kind must be \"constant\", \"sine\" or \"silence\"");
    // "value" alone passes, and so do "left" and "right" together. With no level at all, both
    // sides of the first comparison are false and it fails; "value" with "left" makes both true
    // and fails too. "left" alone gets past the first comparison and is caught by the second.
    if (value == (left || right) || left != right)
        fail(where + " needs either \"value\" or both \"left\" and \"right\"");
    if (v.contains("frequency")) {
        if (kind != "sine") fail("only a sine " + where + " takes a frequency");
        if (v["frequency"].get<double>() <= 0) fail(where + ".frequency must be positive");
    }
}

// Returns when the value fits the field's type and throws otherwise. It sees one field at a time,
// so required and choice fields are left to parse.
void checkField(const Field& field, const json& v) {
    const std::string name = std::string("\"") + field.name + "\"";
    switch (field.type) {
    case Type::boolean:
        if (!v.is_boolean()) fail(name + " must be true or false");
        return;
    case Type::trueOnly:
        // The comparison is with the JSON value true, so 1 and "true" are refused. False is
        // refused too, because ScenarioWorld::update acts on the presence of "toggleMute" and does
        // not read its value.
        if (v != json(true)) fail(name + " must be true");
        return;
    case Type::number:
        if (!finiteNumber(v)) fail(name + " must be a number");
        return;
    case Type::seconds:
        // The upper limit is 365 days of 86400 seconds.
        if (!finiteNumber(v) || v.get<double>() < 0 || v.get<double>() > 31'536'000)
            fail(name + " must be a number of seconds from 0 to 31536000");
        return;
    case Type::int32:
        if (!integerIn(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()))
            fail(name + " must be a 32-bit signed integer");
        return;
    case Type::objectID:
        if (!integerIn(v, 2, std::numeric_limits<std::uint32_t>::max()))
            fail(name + " must be an audio object ID from 2 to 4294967295");
        return;
    case Type::pid:
        if (!integerIn(v, 1, std::numeric_limits<std::int32_t>::max()))
            fail(name + " must be a positive 32-bit process ID");
        return;
    case Type::count:
        if (!integerIn(v, 1, 1'000'000)) fail(name + " must be an integer from 1 to 1000000");
        return;
    case Type::frames:
        if (!integerIn(v, 1, 65536)) fail(name + " must be an integer from 1 to 65536");
        return;
    case Type::channelMode:
        // The range matches what ScenarioWorld::update converts to a channel mode and dereferences
        // without a test.
        if (!integerIn(v, 0, 2)) fail(name + " must be 0 (stereo), 1 (left) or 2 (right)");
        return;
    case Type::string:
        if (!v.is_string()) fail(name + " must be a string");
        return;
    case Type::storedData:
        if (!v.is_string()) fail(name + " must be a string");
        // v must be known to be a string by now, since get_ref throws for another type. Text that
        // is not JSON has depth 0 and passes.
        if (jsonDepth(v.get_ref<const std::string&>()) > kMaxDataDepth)
            fail(name + " is JSON nested more than " + std::to_string(kMaxDataDepth) + " levels deep");
        return;
    case Type::stringOrNull:
        if (!v.is_string() && !v.is_null()) fail(name + " must be a string or null");
        return;
    case Type::version: {
        // The whole string must match: "14.2" and "14.2.1" pass, "14" and "14.2." do not. At most
        // four digits a part keeps the numbers small for parseVersion.
        static const std::regex pattern(R"([0-9]{1,4}\.[0-9]{1,4}(\.[0-9]{1,4})?)");
        if (!v.is_string() || !std::regex_match(v.get<std::string>(), pattern))
            fail(name + " must be a version \"a.b\" or \"a.b.c\"");
        return;
    }
    case Type::callName:
        // ScenarioWorld::apply dereferences the result of the same lookup, so an unknown name has
        // to be stopped here.
        if (!v.is_string() || !simCallNamed(v.get<std::string>()))
            fail(name + " must name an audio server operation, such as \"createProcessTap\"");
        return;
    case Type::outChannels:
        if (!channelList(v, true)) fail(name + " must list the channels of at least one buffer, each 1 to 64");
        return;
    case Type::inChannels:
        if (!channelList(v, false)) fail(name + " must list the channels of each buffer, each 1 to 64");
        return;
    case Type::unreadable:
        if (!v.is_array()) fail(name + " must be a list of \"uid\", \"name\", \"slay\"");
        // An element that is not a string equals none of the three names, so it is refused without
        // a separate type test. An empty list is accepted.
        for (const auto& p : v)
            if (p != "uid" && p != "name" && p != "slay") fail(name + " must be a list of \"uid\", \"name\", \"slay\"");
        return;
    case Type::signal:
        checkSignal(v, name);
        return;
    }
}

// Parses the text, rejecting repeated member names, which a plain parse would silently merge.
json parseStrict(std::string_view line) {
    // One set of names for each object now open, the innermost last. In {"a":{"b":1},"b":2} the
    // inner "b" goes into a second set that is dropped when its object closes, so the outer "b" is
    // not a repeat.
    std::vector<std::set<std::string>> keys;
    auto callback = [&keys](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            keys.emplace_back();
            break;
        case json::parse_event_t::object_end:
            keys.pop_back();
            break;
        case json::parse_event_t::key:
            // A key event comes only inside an object, so there is a set to insert into. insert
            // reports false when the name was there already.
            if (!keys.back().insert(parsed.get<std::string>()).second)
                fail("repeated field " + quoted(parsed.get<std::string>()));
            break;
        default:
            break;
        }
        // Returning false would make the parser drop the value from the result.
        return true;
    };
    // The parser would take a NUL byte for the end of the text and ignore the rest.
    if (const auto nul = line.find('\0'); nul != std::string_view::npos)
        fail("not JSON (at character " + std::to_string(nul + 1) + ")");
    try {
        // The ScenarioError that the callback throws for a repeated field is not a JSON exception,
        // so it passes both catch clauses with its own message.
        return json::parse(line.begin(), line.end(), callback);
    } catch (const json::parse_error& e) {
        // parse_error derives from json::exception, so it must be caught first or its position
        // would be lost. The position counts from 1, like the one given for a NUL byte.
        fail("not JSON (at character " + std::to_string(e.byte) + ")");
    } catch (const json::exception&) {
        fail("not JSON: a number out of range");  // such as 1e400
    }
}

}  // namespace

// Blank lines count as comments. The carriage return is among the skipped characters so that an
// empty line ending in CR LF is blank too; no JSON text can begin with '#'.
bool isComment(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos || line[first] == '#';
}

// The checks run from the general to the particular, and the first failure is the one reported. A
// misspelt required field is therefore reported as unknown, not as missing.
json parse(std::string_view line) {
    json step = parseStrict(line);
    if (!step.is_object()) fail("a step must be a JSON object");
    if (!step.contains("op") || !step["op"].is_string()) fail("a step needs \"op\", a string");
    const auto op = step["op"].get<std::string>();
    const auto schema = schemas().find(op);
    if (schema == schemas().end()) fail("unknown op " + quoted(op));

    for (const auto& [key, value] : step.items()) {
        // "op" is not listed in the schemas, so it would otherwise be refused as unknown.
        if (key == "op") continue;
        const Field* field = nullptr;
        for (const auto& f : schema->second)
            if (key == f.name) field = &f;
        // op needs no quoting here because it has matched a name in the table; the key is free
        // text and does.
        if (!field) fail("unknown field " + quoted(key) + " for op \"" + op + "\"");
        checkField(*field, value);
    }

    // This text serves the message and also shows whether the op has choice fields at all; ops
    // without them skip the count. A "store" step with both "bool" and "string" reaches chosen = 2
    // and is refused with the list "bool", "string", "data".
    std::string choices;
    int chosen = 0;
    for (const auto& f : schema->second) {
        if (f.required && !step.contains(f.name))
            fail("op \"" + op + "\" needs \"" + f.name + "\"");
        if (f.choice) {
            choices += (choices.empty() ? "\"" : ", \"") + std::string(f.name) + "\"";
            // Presence is what counts, not the value: "deviceUID": null is a valid choice.
            chosen += step.contains(f.name) ? 1 : 0;
        }
    }
    if (!choices.empty() && chosen != 1) fail("op \"" + op + "\" takes exactly one of " + choices);
    return step;
}

}  // namespace quavella::StepParser
