#pragma once
// Reading text as UTF-8, for the writers of files whose formats carry only well-formed text.

#include <optional>
#include <string>
#include <string_view>

namespace quavella::Utf8 {

// The code points of well-formed UTF-8; none when the text has a stray or missing continuation byte,
// an overlong form, a surrogate or a value past U+10FFFF.
std::optional<std::u32string> decode(std::string_view text);

}  // namespace quavella::Utf8
