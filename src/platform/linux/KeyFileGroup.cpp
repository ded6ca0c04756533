/*
 * Parses one group out of a key file's text into a map and looks values up in it. read() goes line
 * by line, trimming first and unescaping last, and the lookups all go through value(). Malformed
 * lines are skipped rather than reported, so a caller sees only missing keys.
 */
#include "platform/linux/KeyFileGroup.h"

namespace quavella {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string unescaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the end of the value has nothing to escape and is kept.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        // Each escape is consumed whole in a single pass, so an escaped backslash followed by "n"
        // stays a backslash and an "n", not a line break.
        switch (s[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default:  // not a key-file escape: kept for whoever reads the value next (Exec's own quoting)
            out += '\\';
            out += s[i];
        }
    }
    return out;
}

}  // namespace

KeyFileGroup KeyFileGroup::read(std::string_view text, std::string_view group) {
    KeyFileGroup result;
    bool inGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any header ends the group, so a second group of the same name is not read.
            if (inGroup) break;  // the group is over
            inGroup = line.back() == ']' && line.substr(1, line.size() - 2) == group;
            continue;
        }
        if (!inGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty()) continue;
        // Trimming comes before unescaping, so that a space written as \s at either end of the
        // value survives. Only the first equals sign divides the line; later ones belong to the
        // value.
        result.values_[std::string(key)] = unescaped(trimmed(line.substr(equals + 1)));
    }
    return result;
}

// The pointer refers into the map, so it must not outlive this object.
const std::string* KeyFileGroup::value(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

const std::string* KeyFileGroup::localized(const std::string& key, const DesktopLocale& locale) const {
    // A localized value that is present but empty still wins over the plain key.
    for (const std::string& name : locale.names())
        if (const std::string* v = value(key + '[' + name + ']')) return v;
    return value(key);
}

bool KeyFileGroup::boolean(const std::string& key) const {
    const std::string* v = value(key);
    return v && *v == "true";
}

}  // namespace quavella
