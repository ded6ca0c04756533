#pragma once
// What the utility keeps of a server object's properties. A client sets its own to any bytes at any length,
// and each copy made of them (the graph, the app list, the panel, `ctl status`) would cost as much again: an
// 8 MB application.name grew the utility by hundreds of MB. No property that the utility reads comes near
// these bounds.

#include "platform/pipewire/PipeWireGraph.h"

#include <cstddef>
#include <string_view>

namespace quavella::BoundedProperties {

inline constexpr std::size_t kLongestKey = 256;
inline constexpr std::size_t kLongestValue = 1024;

// Adds key=value, the value cut to kLongestValue bytes, never inside a UTF-8 sequence. A longer key is no key
// that anything reads: it is left out.
void add(PipeWireProperties& props, std::string_view key, std::string_view value);

}  // namespace quavella::BoundedProperties
