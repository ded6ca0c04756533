#pragma once
// Serialises a value as an XML property list (version 1.0).

#include <string>

#include "audio/DescriptionValue.h"

namespace quavella {

// Dictionary keys come out in sorted order, nested elements indented by tabs; &, < and > in keys
// and strings are escaped so that any path or name still gives a well-formed file.
std::string xmlPropertyList(const DescriptionValue& root);

}  // namespace quavella
