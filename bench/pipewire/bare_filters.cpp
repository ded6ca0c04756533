// The floor under the utility's CPU use on PipeWire: COUNT plain filter nodes, each with the ports of one
// route (input_FL, input_FR; output_FL, output_FR), run on a thread loop with the real-time client
// configuration exactly as the utility runs its routes, and doing the least a route can do each cycle.
//
//   quavella-bare-filters COUNT [copy|silence|nothing|mix]
//     copy     each input's samples to the output of the same channel (the default)
//     silence  dequeue every port's buffer and write silence, never reading an input
//     nothing  no buffer is touched
//     mix      one filter for all COUNT routes instead (inputs input_FL_i, input_FR_i; outputs output_FL,
//              output_FR), summing the routes' inputs per channel: what one node per device would cost
//
// Filters are named local.bare.0 … local.bare.COUNT-1 (mix: local.bare.0 only); they run until SIGINT or
// SIGTERM. pipewire_cpu.sh links them into the same graph the utility builds (BARE=MODE).

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum class Mode { copy, silence, nothing, mix };

struct Bare {
    pw_filter* filter = nullptr;
    spa_hook hook{};
    Mode mode = Mode::copy;
    std::vector<void*> inputs;  // FL, FR of each route in turn
    void* outputs[2] = {};
};

float* buffer(void* port, std::uint32_t& bytes, bool output, std::uint32_t frames) {
    bytes = 0;
    pw_buffer* b = pw_filter_dequeue_buffer(port);
    if (!b) return nullptr;
    spa_data& d = b->buffer->datas[0];
    if (output) {
        bytes = std::min<std::uint32_t>(frames * sizeof(float), d.maxsize);
        d.chunk->offset = 0;
        d.chunk->size = bytes;
        d.chunk->stride = sizeof(float);
    } else {
        bytes = std::min(d.chunk->size, d.maxsize);
    }
    pw_filter_queue_buffer(port, b);
    return static_cast<float*>(d.data);
}

void onProcess(void* data, spa_io_position* position) {
    auto* bare = static_cast<Bare*>(data);
    if (bare->mode == Mode::nothing) return;
    const std::uint32_t frames = position ? std::uint32_t(position->clock.duration) : 0;
    if (bare->mode == Mode::mix) {
        for (std::size_t c = 0; c < 2; ++c) {
            std::uint32_t outBytes = 0;
            float* out = buffer(bare->outputs[c], outBytes, true, frames);
            if (!out) continue;
            std::memset(out, 0, outBytes);
            for (std::size_t i = c; i < bare->inputs.size(); i += 2) {
                std::uint32_t inBytes = 0;
                const float* in = buffer(bare->inputs[i], inBytes, false, frames);
                if (!in) continue;
                const std::uint32_t n = std::min(inBytes, outBytes) / sizeof(float);
                for (std::uint32_t k = 0; k < n; ++k) out[k] += in[k];
            }
        }
        return;
    }
    for (int c = 0; c < 2; ++c) {
        std::uint32_t inBytes = 0, outBytes = 0;
        float* in = bare->mode == Mode::copy ? buffer(bare->inputs[c], inBytes, false, frames) : nullptr;
        if (bare->mode == Mode::silence) buffer(bare->inputs[c], inBytes, false, frames);
        float* out = buffer(bare->outputs[c], outBytes, true, frames);
        if (!out) continue;
        const std::uint32_t copied = in ? std::min(inBytes, outBytes) : 0;
        if (copied) std::memcpy(out, in, copied);
        std::memset(reinterpret_cast<std::uint8_t*>(out) + copied, 0, outBytes - copied);
    }
}

pw_filter_events filterEvents() {
    pw_filter_events events{};
    events.version = PW_VERSION_FILTER_EVENTS;
    events.process = onProcess;
    return events;
}

void* addPort(pw_filter* filter, pw_direction direction, const char* name, const char* channel) {
    return pw_filter_add_port(filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, sizeof(std::uint64_t),
                              pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME, name,
                                                PW_KEY_AUDIO_CHANNEL, channel, nullptr),
                              nullptr, 0);
}

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    const std::string modeName = argc > 2 ? argv[2] : "copy";
    const Mode mode = modeName == "copy"      ? Mode::copy
                      : modeName == "silence" ? Mode::silence
                      : modeName == "nothing" ? Mode::nothing
                                              : Mode::mix;
    if (count <= 0 || (mode == Mode::mix && modeName != "mix")) {
        std::fprintf(stderr, "usage: %s COUNT [copy|silence|nothing|mix]\n", argv[0]);
        return 2;
    }
    pw_init(&argc, &argv);
    pw_thread_loop* loop = pw_thread_loop_new("bare-filters", nullptr);
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(loop),
                                         pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    pw_thread_loop_start(loop);
    pw_thread_loop_lock(loop);
    pw_core* core = pw_context_connect(context, nullptr, 0);
    if (!core) {
        pw_thread_loop_unlock(loop);
        std::fprintf(stderr, "no PipeWire server\n");
        return 1;
    }
    static const pw_filter_events kEvents = filterEvents();
    std::vector<std::unique_ptr<Bare>> filters;
    for (int i = 0; i < (mode == Mode::mix ? 1 : count); ++i) {
        auto bare = std::make_unique<Bare>();
        bare->mode = mode;
        const std::string name = "local.bare." + std::to_string(i);
        bare->filter = pw_filter_new(core, name.c_str(),
                                     pw_properties_new(PW_KEY_NODE_NAME, name.c_str(), PW_KEY_MEDIA_TYPE, "Audio",
                                                       PW_KEY_NODE_AUTOCONNECT, "false", nullptr));
        pw_filter_add_listener(bare->filter, &bare->hook, &kEvents, bare.get());
        for (int route = 0; route < (mode == Mode::mix ? count : 1); ++route) {
            const std::string suffix = mode == Mode::mix ? "_" + std::to_string(route) : "";
            bare->inputs.push_back(addPort(bare->filter, PW_DIRECTION_INPUT, ("input_FL" + suffix).c_str(), "FL"));
            bare->inputs.push_back(addPort(bare->filter, PW_DIRECTION_INPUT, ("input_FR" + suffix).c_str(), "FR"));
        }
        bare->outputs[0] = addPort(bare->filter, PW_DIRECTION_OUTPUT, "output_FL", "FL");
        bare->outputs[1] = addPort(bare->filter, PW_DIRECTION_OUTPUT, "output_FR", "FR");
        pw_filter_connect(bare->filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0);
        filters.push_back(std::move(bare));
    }
    pw_thread_loop_unlock(loop);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested) pause();

    pw_thread_loop_lock(loop);
    for (auto& bare : filters) pw_filter_destroy(bare->filter);
    pw_core_disconnect(core);
    pw_thread_loop_unlock(loop);
    pw_thread_loop_stop(loop);
    pw_context_destroy(context);
    pw_thread_loop_destroy(loop);
    pw_deinit();
    return 0;
}
