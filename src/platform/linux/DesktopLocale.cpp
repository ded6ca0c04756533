/*
 * Turns the session's locale settings into an ordered list of names to look up translated keys by.
 * fromEnvironment chooses the variables, the constructor decides between the message locale and
 * the language list, and add expands a locale into its variants. Names are appended in order of
 * preference, so the order of the calls to add matters.
 */
#include "platform/linux/DesktopLocale.h"

#include <algorithm>
#include <cstdlib>

namespace quavella {
namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

DesktopLocale::DesktopLocale(std::string_view messages, std::string_view languages) {
    // The C locale leaves the list empty even when languages is set. The "C." prefix covers names
    // such as "C.UTF-8".
    if (messages.empty() || messages == "C" || messages == "POSIX" || messages.starts_with("C.")) return;
    if (languages.empty()) {
        add(messages);
        return;
    }
    while (!languages.empty()) {
        const auto colon = languages.find(':');
        add(languages.substr(0, colon));
        languages.remove_prefix(colon == std::string_view::npos ? languages.size() : colon + 1);
    }
}

DesktopLocale DesktopLocale::fromEnvironment() {
    std::string_view messages = environment("LC_ALL");
    // An empty variable counts as unset and lets the next one decide.
    if (messages.empty()) messages = environment("LC_MESSAGES");
    if (messages.empty()) messages = environment("LANG");
    return DesktopLocale(messages, environment("LANGUAGE"));
}

// lang_COUNTRY.ENCODING@MODIFIER: the encoding plays no part; the names go from the most to the least specific.
void DesktopLocale::add(std::string_view locale) {
    // The modifier is cut first because it follows the encoding. "sr_RS.UTF-8@latin" gives
    // sr_RS@latin, sr_RS, sr@latin, sr.
    std::string_view modifier;
    if (auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view lang = locale, country;
    if (auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        lang = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    // Also drops the empty element of a list such as "de::en".
    if (lang.empty() || lang == "C" || lang == "POSIX") return;

    auto push = [this](std::string name) {
        // The first place of a name stands: "de_AT:de_DE" gives de_AT, de, de_DE.
        if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(std::move(name));
    };
    const std::string withCountry = std::string(lang) + (country.empty() ? "" : "_" + std::string(country));
    if (!modifier.empty() && !country.empty()) push(withCountry + "@" + std::string(modifier));
    if (!country.empty()) push(withCountry);
    if (!modifier.empty()) push(std::string(lang) + "@" + std::string(modifier));
    push(std::string(lang));
}

}  // namespace quavella
