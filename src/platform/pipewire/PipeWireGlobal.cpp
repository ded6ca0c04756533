/*
 * Looks up a registry object's properties by key, as text or as a decimal integer; an absent
 * number and a malformed one both come back as nothing.
 */
#include "platform/pipewire/PipeWireGlobal.h"

#include <charconv>

namespace quavella {

const std::string* PipeWireGlobal::prop(std::string_view key) const {
    auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> PipeWireGlobal::number(std::string_view key) const {
    const std::string* text = prop(key);
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be consumed: "42x" parses as 42 but stops at the x.
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

}  // namespace quavella
