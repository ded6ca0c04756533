// The kernel runs on the real-time path and must never allocate. This program replaces the global operator new
// (and, without a sanitizer, malloc itself) with counting versions and renders the common layouts while counting.

#include "audio/SerialQueue.h"
#include "kernel/BufferSet.h"
#include "routes/RenderKernel.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <vector>

namespace {

// Off except while a counter is alive, so that what gtest and the test setup allocate stays out of
// the count. Both variables are atomic because the replaced functions run on whichever thread
// allocates, such as a queue's worker.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void noteAllocation() {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(std::size_t size) {
    noteAllocation();
    // A request for 0 bytes becomes 1 byte: malloc(0) may return null, which the throwing
    // operators would report as bad_alloc.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    const auto a = static_cast<std::size_t>(alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // demands: 100 bytes at alignment 64 become 163 / 64 * 64 = 128.
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

// Out of line, so that the compiler does not pair a visible operator new with this free and warn about it.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
// The nothrow forms hand a null result to the caller where the plain forms throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = allocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = allocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
// One release serves every form of delete, since blocks from malloc and from aligned_alloc both go
// back through free.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

// Sanitizers bring their own allocator, so malloc is only replaced without them.
#if !defined(QUAVELLA_ADDRESS_SANITIZER) && !defined(QUAVELLA_THREAD_SANITIZER)
#define QUAVELLA_COUNTS_MALLOC 1
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);

// Forwards to glibc's own entry point, because calling malloc by name here would recurse into this
// function.
void* malloc(std::size_t size) noexcept {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    noteAllocation();
    return __libc_realloc(p, size);
}
}
#endif

namespace quavella::test {
namespace {

// Counts the allocations made while it is alive.
class AllocationCounter {
public:
    // The count is cleared before counting starts. The state is global, so two counters must not
    // overlap: the second would clear the first one's count, and whichever died first would stop
    // counting for both.
    AllocationCounter() {
        gAllocations.store(0);
        gCounting.store(true);
    }
    ~AllocationCounter() { gCounting.store(false); }
    long count() const { return gAllocations.load(); }
};

TEST(KernelAllocation, CounterSeesAllocations) {
    long counted = 0;
    {
        AllocationCounter counter;
        ::operator delete(::operator new(16));
        // Read while the counter lives but checked after its scope ends, so the assertion's own
        // allocations are not counted.
        counted = counter.count();
    }
    // At least 1 and not exactly 1: where malloc is replaced as well, operator new notes the
    // request itself and its call to malloc notes it again.
    EXPECT_GE(counted, 1);
#ifdef QUAVELLA_COUNTS_MALLOC
    // Called through a volatile pointer, because the compiler may otherwise drop a malloc whose
    // result is only freed.
    void* (*volatile mallocFn)(std::size_t) = std::malloc;
    {
        AllocationCounter counter;
        std::free(mallocFn(16));
        counted = counter.count();
    }
    EXPECT_EQ(counted, 1);
#endif
}

TEST(KernelAllocation, RenderAllocatesNothing) {
    constexpr std::uint32_t kFrames = 512;
    struct Layout {
        std::vector<std::uint32_t> in;
        std::vector<std::uint32_t> out;
        std::uint32_t inFrames;
        std::int64_t skip;
    };
    // Each row gives the channels per input buffer, the channels per output buffer, the input
    // frames and the skip. The rows include an input of 100 frames for 512 output frames, a skip
    // of -1 and no input buffers at all.
    const Layout layouts[] = {
        {{2}, {2}, kFrames, 0},     {{1, 1}, {2}, kFrames, 0},     {{2}, {1, 1}, kFrames, 0}, {{2}, {1}, kFrames, 0},
        {{2}, {6}, kFrames, 0},     {{2, 2}, {2}, kFrames, 2},     {{2}, {2}, 100, 0},        {{2}, {2}, kFrames, -1},
        {{}, {2}, kFrames, 0},      {{1}, {2, 4}, kFrames, 0},
    };
    const float gains[] = {1.0f, 0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN()};

    long counted = 0;
    for (const Layout& layout : layouts) {
        std::vector<BufferShape> inShapes, outShapes;
        // Bytes are frames * 4 * channels: 512 stereo frames take 4096.
        for (std::uint32_t n : layout.in) inShapes.push_back({n, layout.inFrames * 4 * n});
        for (std::uint32_t n : layout.out) outShapes.push_back({n, kFrames * 4 * n});
        BufferSet input(inShapes);
        BufferSet output(outShapes);
        // Created after the shapes and buffers, whose own allocations must not count.
        AllocationCounter counter;
        // Four gains times five modes make 20 renders per layout, with modes -1 and 3 outside the
        // regular 0 to 2.
        for (float gain : gains)
            for (std::int32_t mode = -1; mode <= 3; ++mode)
                detail::renderKernel(input.list(), output.list(), layout.skip, gain, mode);
        counted += counter.count();
    }
    EXPECT_EQ(counted, 0);
}

// The server hands each IO cycle to the route's queue and waits for it: that hand-off allocates nothing either.
TEST(KernelAllocation, HandingACycleToTheIOQueueAllocatesNothing) {
    SerialQueue queue("local.quavella.io", QueuePriority::userInteractive);
    int cycles = 0;
    // Built once beforehand, so that constructing the std::function falls outside the counted
    // section.
    const std::function<void()> cycle = [&cycles] { ++cycles; };
    queue.sync(cycle);  // the thread is up and running
    long counted = 0;
    {
        AllocationCounter counter;
        for (int i = 0; i < 1000; ++i) queue.sync(cycle);
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    // The warm-up call plus the 1000 counted ones; a cycle that was dropped or run twice would
    // show here.
    EXPECT_EQ(cycles, 1001);
}

}  // namespace
}  // namespace quavella::test
