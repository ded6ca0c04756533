// A PipeWire client for the end-to-end tests, run as a process of its own (so that it is an application
// like any other to the utility):
//
//   play [--prop key=value]... [--left A] [--right A] [--frequency F] [--impulse PERIOD]
//        [--second-left A] [--second-right A]
//       A stereo playback stream: a sine of amplitude A per channel, or (--impulse) a sample of 1.0 on both
//       channels at every graph position that is a multiple of PERIOD. SIGUSR1 makes the stream inactive
//       (its node idles), SIGUSR2 active again. SIGHUP starts a second stream of the same process (the same
//       properties, a sine of the --second amplitudes, 0 by default), and ends it at the next SIGHUP.
//   record --target SINK [--channels N] [--period PERIOD]
//       Records SINK's monitor and prints "impulse CHANNEL OFFSET LEVEL" for every rising edge above 0.25,
//       OFFSET being its graph position modulo PERIOD and LEVEL the sample's absolute value.

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 48000;

struct Probe;

// The second playback stream of the probe: a sine.
struct Voice {
    Probe* probe = nullptr;
    pw_stream* stream = nullptr;
    float left = 0.5f, right = 0.5f;
    double phase = 0;
};

struct Probe {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    // Set by onIOChanged and null until the first stream is given its position area; graphPosition
    // answers 0 while it is null.
    spa_io_position* position = nullptr;
    bool playing = true;
    // play
    float left = 0.5f, right = 0.5f;
    double frequency = 1000;
    double phase = 0;
    std::uint64_t impulsePeriod = 0;
    Voice second;
    pw_properties* props = nullptr;  // the first stream's, for the second
    // record
    std::uint32_t channels = 2;
    std::uint64_t period = 4800;
    // One flag per channel: whether its latest sample was above the threshold. It outlives the
    // buffer, so a peak that runs across two buffers is reported once.
    std::vector<bool> high;
};

std::uint64_t graphPosition(const Probe& p) { return p.position ? p.position->clock.position : 0; }

void onIOChanged(void* data, std::uint32_t id, void* area, std::uint32_t) {
    auto* p = static_cast<Probe*>(data);
    if (id == SPA_IO_Position) p->position = static_cast<spa_io_position*>(area);
}

// This cycle's buffer of a playback stream and how many stereo frames to write; null when there is none.
float* playbackBuffer(pw_stream* stream, pw_buffer*& b, std::uint32_t& frames) {
    b = pw_stream_dequeue_buffer(stream);
    if (!b) return nullptr;
    spa_data& d = b->buffer->datas[0];
    if (!d.data) return nullptr;
    // maxsize is in bytes and a stereo frame takes 8, so a buffer of 8192 bytes holds 1024 frames.
    frames = d.maxsize / (2 * sizeof(float));
    // A request of 0 means no hint, and the whole buffer is filled. A larger request than the
    // buffer holds is ignored, so the writers stay within its memory.
    if (b->requested && b->requested < frames) frames = std::uint32_t(b->requested);
    return static_cast<float*>(d.data);
}

void queuePlayback(pw_stream* stream, pw_buffer* b, std::uint32_t frames) {
    spa_data& d = b->buffer->datas[0];
    d.chunk->offset = 0;
    d.chunk->stride = 2 * sizeof(float);
    d.chunk->size = frames * 2 * sizeof(float);
    pw_stream_queue_buffer(stream, b);
}

// The phase belongs to the caller and carries over from one buffer to the next, which keeps the
// sine free of jumps at their borders. At 1000 Hz each step is 2π/48, so a period takes 48
// samples. One subtraction is enough to wrap it as long as the frequency stays below kRate.
double nextSine(double& phase, double frequency) {
    const double s = std::sin(phase);
    phase += 2 * M_PI * frequency / kRate;
    if (phase > 2 * M_PI) phase -= 2 * M_PI;
    return s;
}

void onPlay(void* data) {
    auto* p = static_cast<Probe*>(data);
    pw_buffer* b = nullptr;
    std::uint32_t frames = 0;
    float* out = playbackBuffer(p->stream, b, frames);
    if (!out) return;
    // The position of the cycle's first frame; frame i lies at start + i. With start 4096 and a
    // period of 4800, the impulse falls on frame 704. Counting from the graph's clock instead of a
    // counter of its own ties the impulses to positions that a recorder on the same clock can
    // compute.
    const std::uint64_t start = graphPosition(*p);
    for (std::uint32_t i = 0; i < frames; ++i) {
        float l = 0, r = 0;
        if (p->impulsePeriod) {
            l = r = (start + i) % p->impulsePeriod == 0 ? 1.0f : 0.0f;
        } else {
            const double s = nextSine(p->phase, p->frequency);
            l = float(s * p->left);
            r = float(s * p->right);
        }
        out[2 * i] = l;
        out[2 * i + 1] = r;
    }
    queuePlayback(p->stream, b, frames);
}

void onRecord(void* data) {
    auto* p = static_cast<Probe*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(p->stream);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (d.data) {
        // The chunk's offset is in bytes, the pointer steps in floats.
        const auto* in = static_cast<const float*>(d.data) + d.chunk->offset / sizeof(float);
        // The size covers all interleaved channels: 4096 bytes of two channels are 512 frames.
        const std::uint32_t frames = d.chunk->size / (p->channels * sizeof(float));
        const std::uint64_t start = graphPosition(*p);
        for (std::uint32_t i = 0; i < frames; ++i)
            for (std::uint32_t c = 0; c < p->channels; ++c) {
                // The absolute value lets an impulse of inverted sign count as well.
                const float level = std::fabs(in[i * p->channels + c]);
                const bool high = level > 0.25f;
                // Only the step from low to high prints. Samples of 0.1, 0.6, 0.7 and 0.2 give one
                // line, with level 0.600, and the last one arms the channel again.
                if (high && !p->high[c])
                    std::printf("impulse %u %llu %.3f\n", c, (unsigned long long)((start + i) % p->period), level);
                p->high[c] = high;
            }
        // Standard output is fully buffered when it is a pipe; without the flush a reading process
        // would get the lines late, in large blocks.
        std::fflush(stdout);
    }
    // The buffer goes back even when it carried no data, or the stream would run out of buffers.
    pw_stream_queue_buffer(p->stream, b);
}

void onSecondPlay(void* data) {
    auto* v = static_cast<Voice*>(data);
    pw_buffer* b = nullptr;
    std::uint32_t frames = 0;
    float* out = playbackBuffer(v->stream, b, frames);
    if (!out) return;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The second voice has its own phase and amplitudes but shares the first stream's
        // frequency, and it stays a sine even when the first one plays impulses.
        const double s = nextSine(v->phase, v->probe->frequency);
        out[2 * i] = float(s * v->left);
        out[2 * i + 1] = float(s * v->right);
    }
    queuePlayback(v->stream, b, frames);
}

// The format every playback stream of the probe offers: 32-bit float stereo at 48 kHz.
const spa_pod* stereoFormat(spa_pod_builder& builder) {
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kRate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

// The stream pointer is also the on/off state, so it has to be null again after the destroy for
// the next call to start a new stream.
void toggleSecond(Probe& p) {
    if (p.second.stream) {
        pw_stream_destroy(p.second.stream);
        p.second.stream = nullptr;
        return;
    }
    // Static because the stream keeps a pointer to this table and calls through it long after this
    // function has returned.
    static pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = onSecondPlay;
    p.second.probe = &p;
    p.second.phase = 0;
    // The new stream takes ownership of the properties it is given. It gets a copy, so that
    // p.props is still there for the next start.
    p.second.stream = pw_stream_new_simple(pw_main_loop_get_loop(p.loop), "quavella-probe-second",
                                           pw_properties_copy(p.props), &events, &p.second);
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1] = {stereoFormat(builder)};
    pw_stream_connect(p.second.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                      params, 1);
}

// The loop calls this as an ordinary event on its own thread, not in the context of an
// asynchronous signal, so creating and destroying streams is allowed here. SIGINT and SIGTERM fall
// through to the quit, which lets main clean up.
void onSignal(void* data, int signal) {
    auto* p = static_cast<Probe*>(data);
    if (signal == SIGHUP) {
        toggleSecond(*p);
        return;
    }
    if (signal == SIGUSR1 || signal == SIGUSR2) {
        pw_stream_set_active(p->stream, signal == SIGUSR2);
        return;
    }
    pw_main_loop_quit(p->loop);
}

int usage() {
    std::fprintf(stderr, "usage: quavella-pipewire-probe play [--prop k=v]... [--left A] [--right A] [--frequency F] "
                         "[--impulse PERIOD]\n       quavella-pipewire-probe record --target SINK [--channels N] "
                         "[--period PERIOD]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode != "play" && mode != "record") return usage();
    pw_init(&argc, &argv);
    Probe p;
    // Overrides the 0.5 of Voice: unless the options say otherwise, the second stream exists but
    // is silent.
    p.second.left = p.second.right = 0;
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                             mode == "play" ? "Playback" : "Capture", PW_KEY_NODE_LATENCY, "1024/48000",
                                             nullptr);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, and this moves i onto it, so the loop's own ++i lands on the
        // next option. An option at the very end without a value gives null and the usage text.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* value = next();
        if (!value) return usage();
        if (arg == "--prop") {
            // The first '=' splits, so the value may contain more of them: "a=b=c" sets a to
            // "b=c".
            const char* eq = std::strchr(value, '=');
            if (!eq) return usage();
            pw_properties_set(props, std::string(value, eq).c_str(), eq + 1);
        } else if (arg == "--left") p.left = std::strtof(value, nullptr);
        else if (arg == "--right") p.right = std::strtof(value, nullptr);
        else if (arg == "--frequency") p.frequency = std::strtod(value, nullptr);
        else if (arg == "--second-left") p.second.left = std::strtof(value, nullptr);
        else if (arg == "--second-right") p.second.right = std::strtof(value, nullptr);
        else if (arg == "--impulse") p.impulsePeriod = std::strtoull(value, nullptr, 10);
        else if (arg == "--period") p.period = std::strtoull(value, nullptr, 10);
        else if (arg == "--channels") p.channels = std::uint32_t(std::strtoul(value, nullptr, 10));
        else if (arg == "--target") {
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, value);
            pw_properties_set(props, "stream.capture.sink", "true");
            pw_properties_set(props, PW_KEY_NODE_DONT_RECONNECT, "true");  // stays on that sink
        } else return usage();
    }
    // onRecord divides by the channel count and takes the remainder by the period, so neither may
    // be 0. Eight is the length of the positions table below.
    if (p.channels == 0 || p.channels > 8 || p.period == 0) return usage();
    // Has to be sized before the stream connects, since onRecord indexes it without a check.
    p.high.assign(p.channels, false);

    p.loop = pw_main_loop_new(nullptr);
    // Copied once all options are in and before the first stream takes props over, so the second
    // stream gets the same --prop values.
    p.props = pw_properties_copy(props);
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGHUP}) pw_loop_add_signal(pw_main_loop_get_loop(p.loop), s, onSignal, &p);

    static pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    // Only the first stream listens for this, so the graph position comes from it alone.
    events.io_changed = onIOChanged;
    events.process = mode == "play" ? onPlay : onRecord;
    p.stream = pw_stream_new_simple(pw_main_loop_get_loop(p.loop), mode == "play" ? "quavella-probe-play" : "quavella-probe-record",
                                    props, &events, &p);

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kRate;
    // Playback is stereo whatever --channels says, because onPlay writes two floats per frame.
    info.channels = mode == "play" ? 2 : p.channels;
    if (info.channels == 1) info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    else {
        const std::uint32_t positions[] = {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC,
                                           SPA_AUDIO_CHANNEL_LFE, SPA_AUDIO_CHANNEL_RL, SPA_AUDIO_CHANNEL_RR,
                                           SPA_AUDIO_CHANNEL_SL, SPA_AUDIO_CHANNEL_SR};
        // Takes the first entries of the table: 6 channels become FL, FR, FC, LFE, RL, RR.
        for (std::uint32_t c = 0; c < info.channels; ++c) info.position[c] = positions[c];
    }
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // MAP_BUFFERS is what makes the data pointers usable in the callbacks, and RT_PROCESS runs
    // those on the realtime data thread instead of the main loop. The chosen peer is left to the
    // session manager, guided by the target property when there is one.
    pw_stream_connect(p.stream, mode == "play" ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT, PW_ID_ANY,
                      pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                      params, 1);
    pw_main_loop_run(p.loop);
    // Reached once onSignal has quit the loop. The streams go before the loop they were made on,
    // and pw_deinit comes last. The original props are not freed here, as they belong to the first
    // stream.
    if (p.second.stream) pw_stream_destroy(p.second.stream);
    pw_properties_free(p.props);
    pw_stream_destroy(p.stream);
    pw_main_loop_destroy(p.loop);
    pw_deinit();
    return 0;
}
