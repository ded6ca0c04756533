#pragma once
// One entry of a PipeWire metadata object: its value and the value's type.

#include <string>

namespace quavella {

struct PipeWireMetadataEntry {
    std::string type;
    std::string value;
    friend bool operator==(const PipeWireMetadataEntry&, const PipeWireMetadataEntry&) = default;
};

}  // namespace quavella
