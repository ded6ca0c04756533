/*
 * Builds the audio of one cycle in the store's devices. A cycle runs beginMix, then addToMix and
 * mixDirect, which add into the real devices' mix buffers, then finishMix, which keeps the result;
 * the frame count has to be the same throughout. makeJob gives an IO proc its input with the tap
 * audio added, and interleaved turns what the proc wrote into the form addToMix takes. Sums are
 * not clamped.
 */
#include "platform/sim/SimMixer.h"

#include "platform/sim/SimRoutingRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quavella {

std::optional<SimIOJob> SimMixer::makeJob(const std::shared_ptr<SimIOProc>& proc, std::uint32_t frames) const {
    SimDevice* d = objects_.device(proc->device);
    if (!d || !proc->started) return std::nullopt;
    AudioObjectID target = SimRoutingRules::targetOf(objects_, *d);
    if (target == 0) return std::nullopt;
    SimIOJob job{proc, target, d->output, SimBufferSet(d->input, frames), SimBufferSet(d->output, frames),
                 AudioTimeStamp{sampleTime_, 0}};
    // The tap buffers are the last ones of the input: with input {2, 2, 2} and two taps, first is
    // 1 and the taps fill buffers 1 and 2.
    std::size_t first = d->input.size() - d->taps.size();
    for (std::size_t k = 0; k < d->taps.size(); ++k) {
        SimTap* t = objects_.tap(d->taps[k]);
        if (!t) continue;  // destroyed under the aggregate: silence
        auto& buffer = job.input.samples[first + k];
        for (AudioObjectID pid : t->description.processes) {
            SimProcess* p = objects_.process(pid);
            if (!p || !p->playing) continue;
            for (std::size_t i = 0; i < buffer.size() && i < p->block.size(); ++i) buffer[i] += p->block[i];
        }
    }
    return job;
}

std::vector<float> SimMixer::interleaved(const SimIOJob& job, std::uint32_t frames) {
    std::uint32_t channels = totalChannels(job.outputLayout);
    std::vector<float> out(std::size_t(frames) * channels, 0.0f);
    std::uint32_t first = 0;
    for (std::size_t b = 0; b < job.outputLayout.size(); ++b) {
        std::uint32_t n = job.outputLayout[b];
        const auto& samples = job.output.samples[b];
        // With layout {2, 1}, frame 1 of the second buffer lands at 1 * 3 + 2 + 0 = 5.
        for (std::uint32_t f = 0; f < frames; ++f)
            for (std::uint32_t c = 0; c < n; ++c) out[std::size_t(f) * channels + first + c] = samples[f * n + c];
        first += n;
    }
    return out;
}

void SimMixer::beginMix(std::uint32_t frames) {
    for (auto& d : objects_.devices)
        if (!d->aggregate) d->mix.assign(std::size_t(frames) * totalChannels(d->output), 0.0f);
}

void SimMixer::addToMix(AudioObjectID target, const std::vector<float>& samples) {
    SimDevice* d = objects_.device(target);
    // A target that is gone, or a block of another size, adds nothing, which keeps the loop inside
    // the mix.
    if (!d || d->mix.size() != samples.size()) return;
    for (std::size_t i = 0; i < samples.size(); ++i) d->mix[i] += samples[i];
}

// Every playing process that no running tap silences plays straight to the default output.
void SimMixer::mixDirect(std::uint32_t frames) {
    SimDevice* def = objects_.device(objects_.defaultOutput);
    // A default that is an aggregate plays through its sub-device, since beginMix prepares a mix
    // for real devices only.
    SimDevice* d = def ? objects_.device(SimRoutingRules::targetOf(objects_, *def)) : nullptr;
    if (!d) return;
    std::uint32_t channels = totalChannels(d->output);
    if (channels == 0) return;
    for (auto& p : objects_.processes) {
        if (!p.playing || SimRoutingRules::directlySilenced(objects_, p.id)) continue;
        // Block and mix are read unchecked, so both must already hold this many frames.
        for (std::uint32_t f = 0; f < frames; ++f) {
            float l = p.block[2 * f], r = p.block[2 * f + 1];
            // Mono gets the average, so 0.4 and 0.2 give 0.3; channels past the second get nothing
            // from here.
            if (channels == 1) {
                d->mix[f] += (l + r) * 0.5f;
            } else {
                d->mix[std::size_t(f) * channels] += l;
                d->mix[std::size_t(f) * channels + 1] += r;
            }
        }
    }
}

void SimMixer::finishMix(std::uint32_t frames) {
    for (auto& d : objects_.devices) {
        if (d->aggregate) continue;
        std::uint32_t channels = totalChannels(d->output);
        // Resizing keeps the peaks so far, which build up over cycles until they are reset.
        d->peaks.resize(channels, 0.0f);
        for (std::size_t i = 0; i < d->mix.size(); ++i) {
            // A NaN played on a channel stays visible in its peak rather than being lost to max().
            float& peak = d->peaks[i % channels];
            const float level = std::fabs(d->mix[i]);
            if (std::isnan(level) || std::isnan(peak)) peak = std::numeric_limits<float>::quiet_NaN();
            else peak = std::max(peak, level);
        }
        d->lastCycle = d->mix;
    }
    sampleTime_ += frames;
}

}  // namespace quavella
