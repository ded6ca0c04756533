/*
 * Walks the text one UTF-8 sequence at a time: the lead byte gives the expected length, the
 * decoder accepts or rejects those bytes, and an accepted character is copied unless it steers the
 * terminal. Escapes take the place of the rest.
 */
#include "control/TerminalText.h"

#include "model/Utf8.h"

#include <cstdio>

namespace quavella::TerminalText {
namespace {

bool steersTerminal(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)  // C0, DEL, C1
           || c == 0x061C || c == 0x200E || c == 0x200F       // bidirectional marks
           || (c >= 0x202A && c <= 0x202E)                     // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069)                     // isolates
           || c == 0x2028 || c == 0x2029;                      // line and paragraph separators
}

std::string escape(char32_t c) {
    switch (c) {
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\r': return "\\r";
        default: break;
    }
    char text[16];
    if (c < 0x80) std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(c));
    else std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(c));
    return text;
}

// The length of the UTF-8 sequence that the byte starts; 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 0;
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = sequenceLength(lead);
        // The length check keeps a sequence cut off at the end from being decoded: a final E2 82
        // needs three bytes, has two, and comes out as \xe2\x82.
        const auto decoded =
            length > 0 && i + length <= text.size() ? Utf8::decode(text.substr(i, length)) : std::nullopt;
        if (!decoded) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "\\x%02x", lead);
            out += byte;
            // Only one byte is skipped, so a valid character right after a stray byte survives.
            ++i;
            continue;
        }
        const char32_t c = decoded->front();
        if (steersTerminal(c)) out += escape(c);
        else out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace quavella::TerminalText
