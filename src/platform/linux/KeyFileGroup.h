#pragma once
// One group of a freedesktop key file (desktop entries, Flatpak's .flatpak-info): its keys with their values
// unescaped (\s \n \t \r \\). Localized keys keep their suffix: "Name[de]".

#include "platform/linux/DesktopLocale.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quavella {

class KeyFileGroup {
public:
    // The named group of the text; empty when the text has no such group. A key given twice keeps its last value.
    static KeyFileGroup read(std::string_view text, std::string_view group);

    const std::string* value(const std::string& key) const;
    // The value for the first of the locale's names that has one ("Name[de_DE]", "Name[de]"), else the plain key.
    const std::string* localized(const std::string& key, const DesktopLocale& locale) const;
    bool boolean(const std::string& key) const;  // "true" is true; anything else, or no value, is false
    bool empty() const { return values_.empty(); }

private:
    std::unordered_map<std::string, std::string> values_;
};

}  // namespace quavella
