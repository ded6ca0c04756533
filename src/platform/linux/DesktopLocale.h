#pragma once
// The session's language as desktop entries name their localized keys: for "de_DE.UTF-8@euro" the names
// de_DE@euro, de_DE, de@euro and de, in that order. A list in LANGUAGE ("fr:de") takes the place of the
// locale, as it does for gettext.

#include <string>
#include <string_view>
#include <vector>

namespace quavella {

class DesktopLocale {
public:
    DesktopLocale() = default;  // no language: every key reads unlocalized
    // messages: the locale of messages (LC_ALL, else LC_MESSAGES, else LANG); languages: LANGUAGE's list.
    // A "C" or "POSIX" locale localizes nothing, whatever LANGUAGE says.
    DesktopLocale(std::string_view messages, std::string_view languages = {});
    static DesktopLocale fromEnvironment();

    const std::vector<std::string>& names() const { return names_; }

private:
    void add(std::string_view locale);

    std::vector<std::string> names_;
};

}  // namespace quavella
