/*
 * Turns a systemd unit name, or the cgroup text that contains one, into the application it was
 * started for. fromCgroup picks the path of one hierarchy and offers its components to fromUnit,
 * from the innermost outwards, until one is recognised. fromUnit tells snap units from desktop
 * ones by their prefix, then cuts away the suffix, the random part and the launcher. The views
 * used on the way point into the caller's text; the result holds copies.
 */
#include "platform/linux/ApplicationScope.h"

namespace quavella {
namespace {

// systemd's unit-name escaping: "\x2d" and the like.
std::string unescapedUnit(std::string_view s) {
    // "\x2d" becomes "-". A backslash that is not followed by "x" and two hex digits is copied as
    // it stands, so a malformed escape loses nothing.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
            out += static_cast<char>(hex(s[i + 2]) * 16 + hex(s[i + 3]));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool isUUIDTail(std::string_view s) {  // "-" and 36 characters of a UUID
    if (s.size() != 37 || s[0] != '-') return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        // Index 0 is the leading "-", so groups of 8, 4, 4, 4 and 12 digits put the inner dashes
        // at 9, 14, 19 and 24. Upper-case digits do not match.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The cgroup path of the unified hierarchy ("0::/…"), else of systemd's named v1 hierarchy.
std::string_view cgroupPath(std::string_view cgroup) {
    std::string_view fallback;
    while (!cgroup.empty()) {
        const auto end = cgroup.find('\n');
        std::string_view line = cgroup.substr(0, end);
        cgroup.remove_prefix(end == std::string_view::npos ? cgroup.size() : end + 1);
        // A "0::" line settles the matter wherever it stands; a systemd path met before it is
        // dropped.
        if (line.starts_with("0::")) return line.substr(3);
        const auto first = line.find(':');
        if (first == std::string_view::npos) continue;
        std::string_view rest = line.substr(first + 1);
        if (rest.starts_with("name=systemd:")) fallback = rest.substr(13);
    }
    return fallback;
}

}  // namespace

std::optional<ApplicationScope> ApplicationScope::fromUnit(std::string_view unit) {
    if (unit.starts_with("snap.")) {
        // snap.<snap>.<app>.service, snap.<snap>.<app>-<uuid>.scope; hooks (snap.<snap>.hook.…) are no app.
        std::string_view rest = unit.substr(5);
        if (rest.ends_with(".scope")) rest.remove_suffix(6);
        else if (rest.ends_with(".service")) rest.remove_suffix(8);
        else return std::nullopt;
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos || dot == 0) return std::nullopt;
        std::string_view app = rest.substr(dot + 1);
        // "firefox-<uuid>" has 7 + 37 = 44 characters and leaves "firefox". A tail with no name
        // before it is not cut.
        if (app.size() > 37 && isUUIDTail(app.substr(app.size() - 37))) app.remove_suffix(37);
        if (app.empty() || app.starts_with("hook.")) return std::nullopt;
        return ApplicationScope{std::string(unit), Kind::snap, std::string(rest.substr(0, dot)), std::string(app)};
    }
    // app[-<launcher>]-<ID>-<random>.scope and app[-<launcher>]-<ID>[@<random>].service; a '-' inside the ID
    // is escaped, so the first unescaped one ends the launcher and the last one of a scope starts the random part.
    if (!unit.starts_with("app-")) return std::nullopt;
    std::string_view rest = unit.substr(4);
    if (rest.ends_with(".scope")) {
        rest.remove_suffix(6);
        const auto dash = rest.rfind('-');
        if (dash == std::string_view::npos) return std::nullopt;
        rest = rest.substr(0, dash);
    } else if (rest.ends_with(".service")) {
        rest.remove_suffix(8);
        if (const auto at = rest.find('@'); at != std::string_view::npos) rest = rest.substr(0, at);
    } else {
        return std::nullopt;
    }
    // "gnome-org.gnome.Maps-4021" lost "-4021" above and loses "gnome-" here. Without a launcher
    // there is no dash left, and the ID stays whole.
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) rest = rest.substr(dash + 1);
    if (rest.empty()) return std::nullopt;
    // Unescaping has to come last: a "-" of the ID restored earlier would be taken for a
    // separator.
    return ApplicationScope{std::string(unit), Kind::desktop, unescapedUnit(rest), {}};
}

std::optional<ApplicationScope> ApplicationScope::fromCgroup(std::string_view cgroup) {
    std::string_view path = cgroupPath(cgroup);
    // A process may sit in a group below its unit, so components that fromUnit rejects are passed
    // over on the way up. A trailing '/' yields an empty component, which is rejected too.
    while (!path.empty()) {
        const auto slash = path.rfind('/');
        std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (auto scope = fromUnit(component)) return scope;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
    return std::nullopt;
}

}  // namespace quavella
