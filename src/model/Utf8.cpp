/*
 * Decodes UTF-8 strictly in one pass: the first malformed sequence fails the whole text.
 */
#include "model/Utf8.h"

#include <cstddef>

namespace quavella::Utf8 {

std::optional<std::u32string> decode(std::string_view text) {
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // by length: shorter forms are overlong
    std::u32string decoded;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80          ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // A stray continuation byte has length 0. The size check keeps the loop below from reading
        // past the end of a truncated sequence.
        if (length == 0 || i + length > text.size()) return std::nullopt;
        // The mask keeps the lead byte's payload bits. For E2 82 AC it is 0x7F >> 3 = 0x0F, so c
        // goes 0x2, 0x82, 0x20AC.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = c << 6 | (next & 0x3F);
        }
        if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        decoded += c;
        i += length;
    }
    return decoded;
}

}  // namespace quavella::Utf8
