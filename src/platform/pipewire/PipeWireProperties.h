#pragma once
// A PipeWire object's properties, as the utility keeps them (BoundedProperties).

#include <functional>
#include <map>
#include <string>

namespace quavella {

using PipeWireProperties = std::map<std::string, std::string, std::less<>>;

}  // namespace quavella
