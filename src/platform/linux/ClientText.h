#pragma once
// Text that another program chose (a stream's name, icon and IDs, a desktop entry's name, a file name), made
// fit to show and to store: well-formed UTF-8, no control characters, and a length that a row can hold.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quavella::ClientText {

// The most characters of a name, an icon name or an ID that the utility keeps.
inline constexpr std::size_t kLongest = 256;

// Malformed UTF-8 becomes U+FFFD, control characters (C0, DEL, C1) go, and the text is cut after kLongest
// characters.
std::string cleaned(std::string_view text);
// The same, or none when nothing is left.
std::optional<std::string> cleanedOrNone(const std::optional<std::string>& text);

}  // namespace quavella::ClientText
