#pragma once
// Test buffer lists: each buffer owns a sample area of exactly its byte size (so a sanitizer sees any access past
// it), or none when its data is null.

#include "audio/AudioBufferList.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quavella::test {

inline constexpr unsigned char kCanary = 0xA5;

struct BufferShape {
    std::uint32_t channels = 0;
    std::uint32_t bytes = 0;
    bool hasData = true;
};

class BufferSet {
public:
    explicit BufferSet(const std::vector<BufferShape>& shapes) : storage_(static_cast<std::uint32_t>(shapes.size())) {
        for (std::uint32_t i = 0; i < shapes.size(); ++i) {
            std::unique_ptr<unsigned char[]> area;
            if (shapes[i].hasData) {
                area = std::make_unique<unsigned char[]>(shapes[i].bytes == 0 ? 1 : shapes[i].bytes);
                std::memset(area.get(), kCanary, shapes[i].bytes);
            }
            storage_[i] = AudioBuffer{shapes[i].channels, shapes[i].bytes, area.get()};
            areas_.push_back(std::move(area));
        }
    }

    // Buffers filled with whole frames of the given samples; the byte size is that of the samples.
    struct Filled {
        std::uint32_t channels;
        std::vector<float> samples;
        bool hasData = true;
    };
    static BufferSet filled(const std::vector<Filled>& buffers) {
        std::vector<BufferShape> shapes;
        for (const Filled& b : buffers)
            shapes.push_back({b.channels, static_cast<std::uint32_t>(b.samples.size() * sizeof(float)), b.hasData});
        BufferSet set(shapes);
        for (std::uint32_t i = 0; i < buffers.size(); ++i)
            if (buffers[i].hasData && !buffers[i].samples.empty())
                std::memcpy(set.area(i), buffers[i].samples.data(), buffers[i].samples.size() * sizeof(float));
        return set;
    }

    AudioBufferList& list() { return *storage_.list(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(areas_.size()); }
    unsigned char* area(std::uint32_t i) { return areas_[i].get(); }
    std::uint32_t bytes(std::uint32_t i) { return storage_[i].mDataByteSize; }
    float* samples(std::uint32_t i) { return reinterpret_cast<float*>(areas_[i].get()); }

private:
    AudioBufferListStorage storage_;
    std::vector<std::unique_ptr<unsigned char[]>> areas_;
};

}  // namespace quavella::test
