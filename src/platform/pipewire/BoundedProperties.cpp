#include "platform/pipewire/BoundedProperties.h"

#include <string>

namespace quavella::BoundedProperties {

void add(PipeWireProperties& props, std::string_view key, std::string_view value) {
    if (key.size() > kLongestKey) return;
    if (value.size() > kLongestValue) {
        std::size_t end = kLongestValue;
        // Back to the start of the sequence that the cut would split (continuation bytes are 10xxxxxx).
        for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80; ++back)
            --end;
        value = value.substr(0, end);
    }
    props.emplace(std::string(key), std::string(value));
}

}  // namespace quavella::BoundedProperties
