/*
 * Parsing takes two passes over the text. The first checks every byte sequence and copies the text
 * with plain line ends; the second walks that copy by recursive descent, with one cursor, pos_,
 * moving forward through it. Matching a literal tag either moves the cursor past it or leaves it
 * alone, so alternatives can be tried in turn. A failure at any depth comes back as an empty
 * optional and ends the whole parse, so callers never see a partial tree.
 */
#pragma once
// A strict reader for the XML property lists the utility writes: <dict>, <key>, <string>, <true/>,
// <false/> and <array> inside <plist>. Anything else, including text that is not well-formed XML
// (a bare & or <, unbalanced tags, a duplicate key, bytes that are not UTF-8, a character XML 1.0 does
// not allow), gives nothing. As every XML reader does, it reads line ends (CR LF, a lone CR) as LF, and
// decodes character references (&#13;, &#x1F600;).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "audio/DescriptionValue.h"

namespace quavella::test {

class PlistReader {
public:
    static std::optional<DescriptionValue> parse(std::string_view xml) {
        auto text = normalized(xml);
        if (!text) return std::nullopt;
        // The reader holds only a view of text, so this local copy has to stay alive until
        // document() has returned.
        PlistReader reader(*text);
        return reader.document();
    }

private:
    explicit PlistReader(std::string_view xml) : xml_(xml) {}

    // A character XML 1.0 allows.
    static bool allowed(char32_t c) {
        // The gaps are the control characters below a space, the surrogates D800 to DFFF, and FFFE
        // and FFFF. Raw characters and decoded references both pass through this test.
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0x10FFFF);
    }

    // Relies on callers having checked c with allowed(); it does not test for surrogates itself.
    // U+20AC takes the three-byte branch and becomes E2 82 AC.
    static void appendUTF8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // The document as UTF-8 of allowed characters with its line ends made LF; nothing when it is not that.
    static std::optional<std::string> normalized(std::string_view xml) {
        std::string out;
        for (std::size_t i = 0; i < xml.size();) {
            const auto lead = static_cast<unsigned char>(xml[i]);
            // The lead byte's high bits give the sequence length. A stray continuation byte such
            // as 0x80, or a lead of 0xF8 and above, gives 0 and is refused.
            const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
            if (length == 0 || i + length > xml.size()) return std::nullopt;
            // The shift leaves only the lead's payload bits: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four.
            char32_t c = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(xml[i + k]);
                if ((next & 0xC0) != 0x80) return std::nullopt;
                c = c << 6 | (next & 0x3F);
            }
            // Indexed by length, this refuses overlong forms: C0 AF decodes to 0x2F, which is
            // below the 0x80 a two-byte sequence must reach.
            static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (c < kSmallest[length] || !allowed(c)) return std::nullopt;
            i += length;
            // i already stands after the CR, so a following LF is swallowed and the pair yields
            // one LF. References are decoded later, which is why &#13; still gives a real CR.
            if (c == 0xD) {
                if (i < xml.size() && xml[i] == '\n') ++i;
                c = 0xA;
            }
            appendUTF8(out, c);
        }
        return out;
    }

    std::optional<DescriptionValue> document() {
        skipSpace();
        if (startsWith("<?xml")) {
            if (!skipPast("?>")) return std::nullopt;
            skipSpace();
        }
        if (startsWith("<!DOCTYPE")) {
            // The skip ends at the first >, so a doctype with declarations inside it leaves text
            // behind that fails the <plist> match.
            if (!skipPast(">")) return std::nullopt;
            skipSpace();
        }
        if (!consume("<plist version=\"1.0\">")) return std::nullopt;
        auto root = value();
        skipSpace();
        if (!root || !consume("</plist>")) return std::nullopt;
        skipSpace();
        // Only blanks may follow the closing tag; a second root or trailing text fails the parse.
        if (pos_ != xml_.size()) return std::nullopt;
        return root;
    }

    // Tags are compared as exact literals, so <true /> with a space or a tag with attributes
    // matches nothing and falls through to the final failure.
    std::optional<DescriptionValue> value() {
        skipSpace();
        if (consume("<true/>")) return DescriptionValue(true);
        if (consume("<false/>")) return DescriptionValue(false);
        if (consume("<string/>")) return DescriptionValue("");
        if (consume("<array/>")) return DescriptionValue(DescriptionArray{});
        if (consume("<dict/>")) return DescriptionValue(Dictionary{});
        if (consume("<string>")) {
            // No blanks are skipped after the opening tag: leading and trailing spaces belong to
            // the string's value.
            auto text = textUntil("</string>");
            if (!text) return std::nullopt;
            return DescriptionValue(std::move(*text));
        }
        if (consume("<array>")) {
            DescriptionArray array;
            // Blanks are skipped before each look for the closing tag. At the end of the input
            // value() finds nothing, which is what ends the loop for an unclosed array.
            for (skipSpace(); !consume("</array>"); skipSpace()) {
                auto element = value();
                if (!element) return std::nullopt;
                array.push_back(std::move(*element));
            }
            return DescriptionValue(std::move(array));
        }
        if (consume("<dict>")) {
            Dictionary dictionary;
            for (skipSpace(); !consume("</dict>"); skipSpace()) {
                if (!consume("<key>")) return std::nullopt;
                auto key = textUntil("</key>");
                if (!key) return std::nullopt;
                auto element = value();
                // emplace keeps the first value when a key repeats and reports false, which is
                // turned into a failure here.
                if (!element || !dictionary.emplace(std::move(*key), std::move(*element)).second) return std::nullopt;
            }
            return DescriptionValue(std::move(dictionary));
        }
        return std::nullopt;
    }

    // Character data up to the closing tag, with entities decoded. A bare < or & is malformed.
    std::optional<std::string> textUntil(std::string_view closing) {
        std::string text;
        while (pos_ < xml_.size()) {
            const char c = xml_[pos_];
            // Any other markup is refused too, so a comment, a CDATA section or a nested element
            // inside a string fails.
            if (c == '<') {
                if (!consume(closing)) return std::nullopt;
                return text;
            }
            if (c == '&') {
                if (!entity(text)) return std::nullopt;
                // entity() has appended the character and moved the cursor. Going on from there
                // means a decoded < or & is text and is not examined again as markup.
                continue;
            }
            text += c;
            ++pos_;
        }
        return std::nullopt;
    }

    bool entity(std::string& text) {
        if (consume("&#")) {
            const bool hex = consume("x");
            char32_t c = 0;
            std::size_t digits = 0;
            for (; pos_ < xml_.size() && xml_[pos_] != ';'; ++pos_, ++digits) {
                const char d = xml_[pos_];
                const int value = d >= '0' && d <= '9' ? d - '0'
                                  : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                                  : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
                if (value < 0 || digits > 8) return false;
                // For &#13; this runs 0 * 10 + 1 = 1, then 1 * 10 + 3 = 13.
                c = c * (hex ? 16 : 10) + static_cast<char32_t>(value);
            }
            // Refuses &#; for having no digits and &#0; for naming a character XML does not allow.
            if (digits == 0 || !consume(";") || !allowed(c)) return false;
            appendUTF8(text, c);
            return true;
        }
        // The semicolon is part of each name, so &amp without one is malformed.
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& [name, character] : kEntities) {
            if (consume(name)) {
                text += character;
                return true;
            }
        }
        return false;
    }

    void skipSpace() {
        while (pos_ < xml_.size() && (xml_[pos_] == ' ' || xml_[pos_] == '\t' || xml_[pos_] == '\n' ||
                                      xml_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool startsWith(std::string_view s) const { return xml_.substr(pos_).starts_with(s); }
    bool consume(std::string_view s) {
        if (!startsWith(s)) return false;
        pos_ += s.size();
        return true;
    }
    // Leaves the cursor where it was when s does not occur ahead.
    bool skipPast(std::string_view s) {
        const auto found = xml_.find(s, pos_);
        if (found == std::string_view::npos) return false;
        pos_ = found + s.size();
        return true;
    }

    std::string_view xml_;  // normalized
    std::size_t pos_ = 0;
};

}  // namespace quavella::test
