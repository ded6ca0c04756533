#include "platform/linux/ClientText.h"

#include <algorithm>

namespace quavella::ClientText {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from the front of text, and how many bytes it took; kReplacement for a malformed sequence
// (a stray or missing continuation byte, an overlong form, a surrogate, a value past U+10FFFF), which then
// takes one byte.
std::pair<char32_t, std::size_t> next(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) length = 2, value = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, value = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, value = lead & 0x07, least = 0x10000;
    else return {kReplacement, 1};
    if (text.size() < length) return {kReplacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {kReplacement, 1};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {kReplacement, 1};
    return {value, length};
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string cleaned(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), kLongest * 4));
    std::size_t characters = 0;
    while (!text.empty() && characters < kLongest) {
        auto [c, length] = next(text);
        if (c == kReplacement && length == 1) {
            out += "\xEF\xBF\xBD";
            ++characters;
        } else if (!isControl(c)) {
            out.append(text.substr(0, length));
            ++characters;
        }
        text.remove_prefix(length);
    }
    return out;
}

std::optional<std::string> cleanedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out = cleaned(*text);
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace quavella::ClientText
