#pragma once
// How an app's audio is laid out on its output: both channels, or the mono mix on only the left or only the right.

#include <array>
#include <cstdint>
#include <optional>

namespace quavella {

enum class ChannelMode : std::int32_t { stereo = 0, left = 1, right = 2 };

inline constexpr std::array<ChannelMode, 3> kAllChannelModes = {ChannelMode::stereo, ChannelMode::left,
                                                                ChannelMode::right};

// Accepts 0, 1 and 2 only: the raw value read as unsigned and compared with 3.
constexpr std::optional<ChannelMode> channelModeFromRaw(std::int32_t raw) {
    if (static_cast<std::uint32_t>(raw) < 3u) return static_cast<ChannelMode>(raw);
    return std::nullopt;
}

constexpr std::int32_t rawValue(ChannelMode mode) { return static_cast<std::int32_t>(mode); }

}  // namespace quavella
