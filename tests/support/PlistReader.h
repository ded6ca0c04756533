#pragma once
// A strict reader for the XML property lists the utility writes: <dict>, <key>, <string>, <true/>,
// <false/> and <array> inside <plist>. Anything else, including text that is not well-formed XML
// (a bare & or <, unbalanced tags, a duplicate key), gives nothing.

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
        PlistReader reader(xml);
        return reader.document();
    }

private:
    explicit PlistReader(std::string_view xml) : xml_(xml) {}

    std::optional<DescriptionValue> document() {
        skipSpace();
        if (startsWith("<?xml")) {
            if (!skipPast("?>")) return std::nullopt;
            skipSpace();
        }
        if (startsWith("<!DOCTYPE")) {
            if (!skipPast(">")) return std::nullopt;
            skipSpace();
        }
        if (!consume("<plist version=\"1.0\">")) return std::nullopt;
        auto root = value();
        skipSpace();
        if (!root || !consume("</plist>")) return std::nullopt;
        skipSpace();
        if (pos_ != xml_.size()) return std::nullopt;
        return root;
    }

    std::optional<DescriptionValue> value() {
        skipSpace();
        if (consume("<true/>")) return DescriptionValue(true);
        if (consume("<false/>")) return DescriptionValue(false);
        if (consume("<string/>")) return DescriptionValue("");
        if (consume("<array/>")) return DescriptionValue(DescriptionArray{});
        if (consume("<dict/>")) return DescriptionValue(Dictionary{});
        if (consume("<string>")) {
            auto text = textUntil("</string>");
            if (!text) return std::nullopt;
            return DescriptionValue(std::move(*text));
        }
        if (consume("<array>")) {
            DescriptionArray array;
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
            if (c == '<') {
                if (!consume(closing)) return std::nullopt;
                return text;
            }
            if (c == '&') {
                if (!entity(text)) return std::nullopt;
                continue;
            }
            text += c;
            ++pos_;
        }
        return std::nullopt;
    }

    bool entity(std::string& text) {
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
    bool skipPast(std::string_view s) {
        const auto found = xml_.find(s, pos_);
        if (found == std::string_view::npos) return false;
        pos_ = found + s.size();
        return true;
    }

    std::string_view xml_;
    std::size_t pos_ = 0;
};

}  // namespace quavella::test
