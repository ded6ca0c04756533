#pragma once
// The buffer-list layout of the audio server: a count, then that many records
// of channel count, byte size and sample pointer. Samples are 32-bit floats,
// interleaved frame by frame within a buffer.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quavella {

struct AudioBuffer {
    std::uint32_t mNumberChannels;
    std::uint32_t mDataByteSize;
    void* mData;
};

struct AudioBufferList {
    std::uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];  // really mNumberBuffers records; reach them through buffersOf()
};

// Bytes needed for a list of n buffers (at least one record's worth, like the server's own type).
constexpr std::size_t audioBufferListSize(std::uint32_t n) {
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (n == 0 ? 1 : n);
}

// The records as a plain pointer, so that indexing past the declared [1] stays pointer arithmetic.
inline AudioBuffer* buffersOf(AudioBufferList& list) { return list.mBuffers; }
inline const AudioBuffer* buffersOf(const AudioBufferList& list) { return list.mBuffers; }

// Owns a correctly sized, zeroed buffer list of n records (records only, not the samples).
class AudioBufferListStorage {
public:
    explicit AudioBufferListStorage(std::uint32_t n = 0)
        : bytes_(std::make_unique<std::max_align_t[]>(
              (audioBufferListSize(n) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t))) {
        list()->mNumberBuffers = n;
        for (std::uint32_t i = 0; i < n; ++i) buffersOf(*list())[i] = AudioBuffer{0, 0, nullptr};
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(bytes_.get()); }
    const AudioBufferList* list() const { return reinterpret_cast<const AudioBufferList*>(bytes_.get()); }
    AudioBuffer& operator[](std::uint32_t i) { return buffersOf(*list())[i]; }

private:
    std::unique_ptr<std::max_align_t[]> bytes_;
};

}  // namespace quavella
