#pragma once
// Buffer records plus their float storage, laid out like one side of a device's stream configuration.

#include "audio/AudioBufferList.h"

#include <cstdint>
#include <vector>

namespace quavella {

struct SimBufferSet {
    AudioBufferListStorage list;
    std::vector<std::vector<float>> samples;

    SimBufferSet(const std::vector<std::uint32_t>& layout, std::uint32_t frames)
        : list(std::uint32_t(layout.size())), samples(layout.size()) {
        for (std::size_t b = 0; b < layout.size(); ++b) {
            samples[b].assign(std::size_t(frames) * layout[b], 0.0f);
            list[std::uint32_t(b)] = AudioBuffer{layout[b], std::uint32_t(samples[b].size() * sizeof(float)),
                                                 samples[b].empty() ? nullptr : samples[b].data()};
        }
    }
};

}  // namespace quavella
