#pragma once
// The stored form of the settings map: one compact JSON object, app key to record.

#include "model/AppSetting.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quavella {

using SettingsMap = std::map<std::string, AppSetting>;

namespace SettingsDocument {

// Strict: any violation of the stored form fails the whole document.
std::optional<SettingsMap> parse(std::string_view utf8);
// Fails only for a volume that JSON cannot represent (not finite).
std::optional<std::string> serialize(const SettingsMap& settings);

}  // namespace SettingsDocument
}  // namespace quavella
