#pragma once
// What a route runs in its turn of its device node's cycle: its IO proc while the route plays, and the mix it
// last played (RetiringMix) while its streams move back to their own output after the IO proc stopped.
// The switches are RealTimeSlot replacements: once one returns, no cycle runs what was there before.

#include "platform/pipewire/FilterProcessor.h"
#include "platform/pipewire/RealTimeSlot.h"
#include "platform/pipewire/RetiringMix.h"
#include "platform/pipewire/RouteCycle.h"

namespace quavella {

class RouteProcessor final : public FilterProcessor {
public:
    explicit RouteProcessor(std::uint32_t outputs) : input_(2), output_(outputs), channels_(outputs) {}
    ~RouteProcessor() { slot_.clear(); }

    bool process(const float* const* inputs, const std::uint32_t* inputFrames, float* const* outputs,
                 const std::uint32_t* outputFrames) noexcept override {
        bool played = false;
        slot_.visit(
            [&](const Render& render) {
                if (render.block) runRouteCycle(inputs, inputFrames, input_, outputs, outputFrames, output_, *render.block);
                else playMix(inputs, inputFrames, render.mix.data(), channels_, outputs, outputFrames);
                played = true;
            },
            [] {});
        return played;
    }

    // The block is called from the next cycle on, in place of whatever played before, until retire() or
    // silence() returns: a route that takes over another's processor (a rebuild on the same device) plays on
    // from one cycle to the next.
    void play(const AudioDeviceIOBlock& block) {
        playing_.block = &block;
        publish(&playing_);
    }
    // Plays on what the block plays now, without calling it once this returns.
    void retire() {
        if (current_ != &playing_) return;
        retiring_.mix = measureMix(*playing_.block, channels_);
        publish(&retiring_);
    }
    void silence() { publish(nullptr); }

private:
    struct Render {
        const AudioDeviceIOBlock* block = nullptr;  // none: the mix
        std::vector<ChannelWeights> mix;
    };

    void publish(const Render* render);

    Render playing_;
    Render retiring_;
    const Render* current_ = nullptr;  // what the slot holds (the caller's side only)
    AudioBufferListStorage input_;  // records for the real-time path, sized here once
    AudioBufferListStorage output_;
    std::uint32_t channels_;
    RealTimeSlot<const Render> slot_;
};

inline void RouteProcessor::publish(const Render* render) {
    current_ = render;
    slot_.replace(render);
}

}  // namespace quavella
