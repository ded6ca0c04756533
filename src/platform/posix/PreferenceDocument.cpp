#include "platform/posix/PreferenceDocument.h"

#include "audio/Log.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quavella {

namespace {

using Json = nlohmann::json;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t chunk = std::uint32_t(data[i]) << 16;
        if (i + 1 < size) chunk |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < size) chunk |= data[i + 2];
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Padded standard base64 only; anything else is no value.
std::optional<Bytes> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t chunk = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int digit = i < text.size() - padding ? base64Digit(text[i]) : 0;
        if (digit < 0) return std::nullopt;
        chunk = chunk << 6 | std::uint32_t(digit);
        if (i % 4 == 3) {
            out.push_back(std::uint8_t(chunk >> 16));
            out.push_back(std::uint8_t(chunk >> 8));
            out.push_back(std::uint8_t(chunk));
            chunk = 0;
        }
    }
    for (; padding > 0; --padding) out.pop_back();  // the padding's zero bytes
    return out;
}

// The writer refuses strings that are not UTF-8; such strings are stored as base64 instead.
bool writableAsJSONString(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// True when the value nests deeper than the limit; walked without recursion, for a file may nest very deeply.
bool nestsDeeperThan(const Json& value, std::size_t limit) {
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured()) continue;
        if (depth > limit) return true;
        for (const Json& element : *current) pending.emplace_back(&element, depth + 1);
    }
    return false;
}

// Deeper than any entry a version of ours writes (two levels), yet shallow enough to write back safely.
constexpr std::size_t kMaxKeptDepth = 64;

// Data that is a JSON document (the app settings are) is written as that JSON, so that a person can read and
// mend it. It reads back as the same JSON value, which every JSON reader takes exactly as it took the bytes;
// the bytes themselves may come back in another spelling (spaces, escapes, member order). Deeply nested data
// stays base64, as the entry that held it would nest deeper than is kept.
std::optional<Json> asJSONDocument(const Bytes& bytes) {
    Json document = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || nestsDeeperThan(document, kMaxKeptDepth / 2)) return std::nullopt;
    return document;
}

Json encodeValue(const PreferenceValue& value) {
    if (auto* flag = std::get_if<bool>(&value)) return {{"type", "bool"}, {"value", *flag}};
    if (auto* text = std::get_if<std::string>(&value)) {
        if (writableAsJSONString(*text)) return {{"type", "string"}, {"value", *text}};
        return {{"type", "string"},
                {"base64", encodeBase64(reinterpret_cast<const std::uint8_t*>(text->data()), text->size())}};
    }
    const Bytes& bytes = std::get<Bytes>(value);
    if (auto document = asJSONDocument(bytes)) return {{"type", "data"}, {"json", std::move(*document)}};
    return {{"type", "data"}, {"base64", encodeBase64(bytes.data(), bytes.size())}};
}

std::optional<std::string> base64Member(const Json& entry) {
    auto it = entry.find("base64");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<PreferenceValue> decodeValue(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto type = entry.find("type");
    if (type == entry.end() || !type->is_string()) return std::nullopt;
    auto value = entry.find("value");
    if (*type == "bool") {
        if (value == entry.end() || !value->is_boolean()) return std::nullopt;
        return PreferenceValue(value->get<bool>());
    }
    if (*type == "string") {
        if (value != entry.end() && value->is_string()) return PreferenceValue(value->get<std::string>());
        auto encoded = base64Member(entry);
        auto bytes = encoded ? decodeBase64(*encoded) : std::nullopt;
        if (!bytes) return std::nullopt;
        return PreferenceValue(std::string(bytes->begin(), bytes->end()));
    }
    if (*type == "data") {
        if (auto document = entry.find("json"); document != entry.end()) {
            if (nestsDeeperThan(*document, kMaxKeptDepth)) return std::nullopt;
            const std::string text = document->dump();
            return PreferenceValue(Bytes(text.begin(), text.end()));
        }
        auto encoded = base64Member(entry);
        auto bytes = encoded ? decodeBase64(*encoded) : std::nullopt;
        if (!bytes) return std::nullopt;
        return PreferenceValue(std::move(*bytes));
    }
    return std::nullopt;
}

}  // namespace

std::optional<PreferenceDocument::Contents> PreferenceDocument::read(const std::string& text) {
    Json document = Json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    Contents decoded;
    for (const auto& [key, entry] : document.items()) {
        if (auto value = decodeValue(entry)) {
            decoded.values.emplace(key, std::move(*value));
        } else if (!nestsDeeperThan(entry, kMaxKeptDepth)) {
            decoded.kept.emplace(key, entry.dump());
            Log::warning("Preferences: ignored the entry " + Json(key).dump() +
                         ", which this version cannot read; it stays in the file");
        } else {
            Log::warning("Preferences: dropped the entry " + Json(key).dump() + ", nested too deeply to keep");
        }
    }
    return decoded;
}

std::string PreferenceDocument::write(const Values& values, const Entries& kept) {
    Json document = Json::object();
    for (const auto& [key, entry] : kept) document[key] = Json::parse(entry);
    for (const auto& [key, value] : values) {
        if (writableAsJSONString(key)) document[key] = encodeValue(value);
    }
    return document.dump(2) + "\n";
}

std::string PreferenceDocument::entry(const PreferenceValue& value) { return encodeValue(value).dump(); }

std::string PreferenceDocument::quotedKeys(const std::set<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) text += (text.empty() ? "" : ", ") + Json(key).dump();
    return text;
}

}  // namespace quavella
