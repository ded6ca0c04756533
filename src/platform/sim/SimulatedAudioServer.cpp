#include "platform/sim/SimulatedAudioServer.h"

#include "platform/sim/DemoApplication.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>
#include <utility>

namespace quavella {
namespace {

constexpr std::array<std::string_view, 12> kCallNames = {
    "getPropertyDataSize", "getPropertyData",       "setPropertyData", "addPropertyListener",
    "createProcessTap",    "createAggregateDevice", "createIOProc",    "start",
    "stop",                "destroyIOProc",         "destroyAggregateDevice", "destroyProcessTap",
};

std::uint32_t totalChannels(const std::vector<std::uint32_t>& layout) {
    std::uint32_t total = 0;
    for (std::uint32_t channels : layout) total += channels;
    return total;
}

// Buffer records plus their float storage, laid out like one side of a device's stream configuration.
struct BufferSet {
    AudioBufferListStorage list;
    std::vector<std::vector<float>> samples;

    BufferSet(const std::vector<std::uint32_t>& layout, std::uint32_t frames)
        : list(std::uint32_t(layout.size())), samples(layout.size()) {
        for (std::size_t b = 0; b < layout.size(); ++b) {
            samples[b].assign(std::size_t(frames) * layout[b], 0.0f);
            list[std::uint32_t(b)] = AudioBuffer{layout[b], std::uint32_t(samples[b].size() * sizeof(float)),
                                                 samples[b].empty() ? nullptr : samples[b].data()};
        }
    }
};

}  // namespace

std::string_view simCallName(SimCall call) { return kCallNames[std::size_t(call)]; }

std::optional<SimCall> simCallNamed(std::string_view name) {
    for (std::size_t i = 0; i < kCallNames.size(); ++i)
        if (kCallNames[i] == name) return SimCall(i);
    return std::nullopt;
}

struct SimulatedAudioServer::State {
    struct Device {
        AudioObjectID id = 0;
        std::string uid;
        std::string name;
        std::vector<std::uint32_t> output;  // channels per buffer
        std::vector<std::uint32_t> input;
        bool aggregate = false;
        // Aggregates only: the description, the sub-device that plays, and the taps behind the trailing inputs.
        Dictionary description;
        AudioObjectID subDevice = 0;
        std::vector<AudioObjectID> taps;
        // What the device played; real devices only.
        std::vector<float> mix;  // the cycle being built
        std::vector<float> lastCycle;
        std::vector<float> peaks;
    };

    struct Process {
        AudioObjectID id = 0;
        std::int32_t pid = 0;
        std::optional<std::string> bundleID;
        bool playing = false;
        SimSignal signal;
        double phase = 0;          // radians, carried from cycle to cycle
        std::vector<float> block;  // this cycle's signal, L R interleaved
    };

    struct Tap {
        AudioObjectID id = 0;
        TapDescription description;
    };

    struct IOProc {
        AudioDeviceIOProcID handle = 0;
        AudioObjectID device = 0;
        SerialQueue* queue = nullptr;
        AudioDeviceIOBlock block;
        std::atomic<bool> started{false};
        int run = 0;                  // counts stops, so that a driver of an earlier start retires
        int inFlight = 0;             // callbacks handed to the queue and not yet finished
        std::thread thread;           // real-time driver
        std::vector<float> rtOutput;  // last real-time output, in the target device's interleaved layout
    };

    // One IO proc's share of a cycle: its buffer lists and where its output goes.
    struct Job {
        std::shared_ptr<IOProc> proc;
        AudioObjectID target = 0;
        std::vector<std::uint32_t> outputLayout;
        BufferSet input;
        BufferSet output;
        AudioTimeStamp time;
    };

    struct Fault {
        OSStatus status = 0;
        int remaining = 0;
        bool always = false;
    };

    struct Registration {
        AudioObjectID object = 0;
        std::uint32_t selector = 0;
        AudioObjectPropertyListener listener;
    };

    using Listeners = std::vector<AudioObjectPropertyListener>;

    mutable std::mutex mutex;
    std::condition_variable changed;  // IO procs finishing, real-time mode ending

    AudioObjectID nextID = 2;  // the system object is 1
    AudioDeviceIOProcID nextIOProc = 1;
    std::vector<std::unique_ptr<Device>> devices;  // plug order
    std::vector<Process> processes;
    std::vector<Tap> taps;
    std::vector<std::shared_ptr<IOProc>> ioProcs;
    std::vector<Registration> listeners;
    AudioObjectID defaultOutput = 0;
    std::set<std::pair<AudioObjectID, std::uint32_t>> unreadable;
    std::map<SimCall, Fault> faults;
    std::vector<SimJournalEntry> journal;
    bool journalEnabled = true;
    double sampleTime = 0;

    bool realTime = false;
    std::chrono::microseconds period{0};
    std::uint32_t rtFrames = 0;
    std::thread directThread;
    std::vector<std::thread> retired;  // drivers of procs stopped from their own queue, joined later

    // --- Lookups ---------------------------------------------------------------------
    Device* device(AudioObjectID id) {
        for (auto& d : devices)
            if (d->id == id) return d.get();
        return nullptr;
    }
    Device* realDeviceWithUID(std::string_view uid) {
        for (auto& d : devices)
            if (!d->aggregate && d->uid == uid) return d.get();
        return nullptr;
    }
    Process* process(AudioObjectID id) {
        for (auto& p : processes)
            if (p.id == id) return &p;
        return nullptr;
    }
    Tap* tap(AudioObjectID id) {
        for (auto& t : taps)
            if (t.id == id) return &t;
        return nullptr;
    }
    std::shared_ptr<IOProc> ioProc(AudioObjectID device, AudioDeviceIOProcID handle) {
        for (auto& p : ioProcs)
            if (p->handle == handle && p->device == device) return p;
        return nullptr;
    }
    bool isFreeID(AudioObjectID id) {
        return id != kAudioObjectUnknown && id != kAudioObjectSystemObject && !device(id) && !process(id) && !tap(id);
    }
    static AudioObjectID followingID(AudioObjectID id) {
        return id == std::numeric_limits<AudioObjectID>::max() ? kAudioObjectSystemObject + 1 : id + 1;
    }
    // The wanted ID when it is free; otherwise the next free one, wrapping past the top of the range.
    // Fewer objects live than there are IDs, so the search ends within one more step than there are objects.
    AudioObjectID takeID(AudioObjectID wanted) {
        if (isFreeID(wanted)) {
            if (wanted >= nextID) nextID = followingID(wanted);
            return wanted;
        }
        AudioObjectID id = nextID;
        while (!isFreeID(id)) id = followingID(id);
        nextID = followingID(id);
        return id;
    }

    // The real device whose output an IO proc on this device adds to; 0 when it is gone.
    AudioObjectID targetOf(const Device& d) {
        if (!d.aggregate) return d.id;
        Device* sub = device(d.subDevice);
        return sub ? sub->id : 0;
    }
    bool aggregateRuns(const Device& d) {
        if (!d.aggregate || targetOf(d) == 0) return false;
        return std::any_of(ioProcs.begin(), ioProcs.end(),
                           [&](const auto& p) { return p->device == d.id && p->started; });
    }
    bool directlySilenced(AudioObjectID processID) {
        for (const Tap& t : taps) {
            const auto& listed = t.description.processes;
            if (std::find(listed.begin(), listed.end(), processID) == listed.end()) continue;
            if (t.description.muteBehavior == TapMuteBehavior::muted) return true;
            if (t.description.muteBehavior != TapMuteBehavior::mutedWhenTapped) continue;
            for (auto& d : devices)
                if (std::find(d->taps.begin(), d->taps.end(), t.id) != d->taps.end() && aggregateRuns(*d)) return true;
        }
        return false;
    }

    // --- Listeners, faults, journal ------------------------------------------------------
    void fire(AudioObjectID object, std::uint32_t selector, Listeners& out) const {
        for (const auto& r : listeners)
            if (r.object == object && r.selector == selector) out.push_back(r.listener);
    }
    std::optional<OSStatus> injected(SimCall call) {
        auto it = faults.find(call);
        if (it == faults.end()) return std::nullopt;
        OSStatus status = it->second.status;
        if (!it->second.always && --it->second.remaining <= 0) faults.erase(it);
        return status;
    }
    OSStatus record(SimCall call, AudioObjectID object, OSStatus status) {
        if (journalEnabled) journal.push_back({call, object, status});
        return status;
    }

    // The default moves to the first real device with output when the current one is gone.
    void replaceDefaultIfGone(Listeners& out) {
        if (defaultOutput == 0 || device(defaultOutput)) return;
        defaultOutput = 0;
        for (auto& d : devices)
            if (!d->aggregate && totalChannels(d->output) > 0) {
                defaultOutput = d->id;
                break;
            }
        fire(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, out);
    }
    void setDefault(AudioObjectID id, Listeners& out) {
        if (id == defaultOutput) return;
        defaultOutput = id;
        fire(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, out);
    }

    // --- Properties -----------------------------------------------------------------------
    enum class Kind { idList, id, uint32, string, bufferList };

    struct Property {
        Kind kind;
        std::vector<AudioObjectID> ids;  // idList, id
        std::uint32_t scalar = 0;        // uint32 (also pid)
        std::string text;
        const std::vector<std::uint32_t>* layout = nullptr;
        std::uint32_t size() const {
            switch (kind) {
            case Kind::idList: return std::uint32_t(ids.size() * sizeof(AudioObjectID));
            case Kind::id:
            case Kind::uint32: return 4;
            case Kind::string: return sizeof(AudioStringRef);
            case Kind::bufferList: return std::uint32_t(audioBufferListSize(std::uint32_t(layout->size())));
            }
            return 0;
        }
    };

    // The property's current value; honourUnreadable false for calls that only need it to exist.
    OSStatus property(AudioObjectID object, const AudioObjectPropertyAddress& a, Property& out,
                      bool honourUnreadable = true) {
        const std::uint32_t sel = a.mSelector;
        const bool blocked = honourUnreadable && unreadable.count({object, sel}) > 0;
        if (object == kAudioObjectSystemObject) {
            if (blocked) return kAudioHardwareUnknownPropertyError;
            if (sel == kAudioHardwarePropertyDevices) {
                out.kind = Kind::idList;
                for (auto& d : devices) out.ids.push_back(d->id);
            } else if (sel == kAudioHardwarePropertyDefaultOutputDevice) {
                out.kind = Kind::id;
                out.ids = {defaultOutput};
            } else if (sel == kAudioHardwarePropertyProcessObjectList) {
                out.kind = Kind::idList;
                for (auto& p : processes) out.ids.push_back(p.id);
            } else {
                return kAudioHardwareUnknownPropertyError;
            }
            return kAudioNoError;
        }
        if (Device* d = device(object)) {
            if (blocked) return kAudioHardwareUnknownPropertyError;
            if (sel == kAudioDevicePropertyStreamConfiguration) {
                if (a.mScope == kAudioObjectPropertyScopeOutput) out.layout = &d->output;
                else if (a.mScope == kAudioObjectPropertyScopeInput) out.layout = &d->input;
                else return kAudioHardwareUnknownPropertyError;
                out.kind = Kind::bufferList;
            } else if (sel == kAudioDevicePropertyDeviceUID) {
                out.kind = Kind::string;
                out.text = d->uid;
            } else if (sel == kAudioObjectPropertyName) {
                out.kind = Kind::string;
                out.text = d->name;
            } else {
                return kAudioHardwareUnknownPropertyError;
            }
            return kAudioNoError;
        }
        if (Process* p = process(object)) {
            if (blocked) return kAudioHardwareUnknownPropertyError;
            if (sel == kAudioProcessPropertyPID) {
                out.kind = Kind::uint32;
                out.scalar = std::uint32_t(p->pid);
            } else if (sel == kAudioProcessPropertyBundleID && p->bundleID) {
                out.kind = Kind::string;
                out.text = *p->bundleID;
            } else if (sel == kAudioProcessPropertyIsRunningOutput) {
                out.kind = Kind::uint32;
                out.scalar = p->playing ? 1 : 0;
            } else {
                return kAudioHardwareUnknownPropertyError;
            }
            return kAudioNoError;
        }
        if (tap(object)) return kAudioHardwareUnknownPropertyError;  // taps expose nothing the system reads
        return kAudioHardwareBadObjectError;
    }

    // Writes the value; lists are cut to the whole IDs that fit, like the real server does.
    static OSStatus write(const Property& p, std::uint32_t& ioSize, void* data) {
        if (p.kind == Kind::idList) {
            std::size_t n = std::min<std::size_t>(p.ids.size(), ioSize / sizeof(AudioObjectID));
            if (n > 0) std::memcpy(data, p.ids.data(), n * sizeof(AudioObjectID));
            ioSize = std::uint32_t(n * sizeof(AudioObjectID));
            return kAudioNoError;
        }
        std::uint32_t size = p.size();
        if (ioSize < size || !data) return kAudioHardwareBadPropertySizeError;
        switch (p.kind) {
        case Kind::id: std::memcpy(data, p.ids.data(), 4); break;
        case Kind::uint32: std::memcpy(data, &p.scalar, 4); break;
        case Kind::string: {
            AudioStringRef ref = new std::string(p.text);  // the caller owns it
            std::memcpy(data, &ref, sizeof(ref));
            break;
        }
        case Kind::bufferList: {
            AudioBufferListStorage list(std::uint32_t(p.layout->size()));
            for (std::size_t b = 0; b < p.layout->size(); ++b) list[std::uint32_t(b)].mNumberChannels = (*p.layout)[b];
            std::memcpy(data, list.list(), size);
            break;
        }
        case Kind::idList: break;
        }
        ioSize = size;
        return kAudioNoError;
    }

    // --- Audio ---------------------------------------------------------------------------
    static void render(Process& p, std::uint32_t frames, bool advance) {
        p.block.assign(std::size_t(frames) * 2, 0.0f);
        const SimSignal& s = p.signal;
        const double step = 2 * std::numbers::pi * s.frequency / kSampleRate;
        for (std::uint32_t f = 0; f < frames; ++f) {
            float l = 0, r = 0;
            if (s.kind == SimSignal::Kind::constant) {
                l = s.left;
                r = s.right;
            } else if (s.kind == SimSignal::Kind::sine) {
                float v = float(std::sin(p.phase + step * f));
                l = s.left * v;
                r = s.right * v;
            }
            p.block[2 * f] = l;
            p.block[2 * f + 1] = r;
        }
        if (advance && s.kind == SimSignal::Kind::sine)
            p.phase = std::fmod(p.phase + step * frames, 2 * std::numbers::pi);
    }
    void renderProcesses(std::uint32_t frames, bool advance) {
        for (auto& p : processes) render(p, frames, advance);
    }
    void ensureRendered(std::uint32_t frames) {
        for (auto& p : processes)
            if (p.block.size() != std::size_t(frames) * 2) render(p, frames, false);
    }

    // The lists the proc's callback gets: the device's own inputs as zeros, then each tap's stereo mix.
    std::optional<Job> makeJob(const std::shared_ptr<IOProc>& proc, std::uint32_t frames) {
        Device* d = device(proc->device);
        if (!d || !proc->started) return std::nullopt;
        AudioObjectID target = targetOf(*d);
        if (target == 0) return std::nullopt;
        Job job{proc, target, d->output, BufferSet(d->input, frames), BufferSet(d->output, frames),
                AudioTimeStamp{sampleTime, 0}};
        std::size_t first = d->input.size() - d->taps.size();
        for (std::size_t k = 0; k < d->taps.size(); ++k) {
            Tap* t = tap(d->taps[k]);
            if (!t) continue;  // destroyed under the aggregate: silence
            auto& buffer = job.input.samples[first + k];
            for (AudioObjectID pid : t->description.processes) {
                Process* p = process(pid);
                if (!p || !p->playing) continue;
                for (std::size_t i = 0; i < buffer.size() && i < p->block.size(); ++i) buffer[i] += p->block[i];
            }
        }
        return job;
    }

    // Runs the callback on its queue, unless the proc was stopped meanwhile.
    void runJob(std::unique_lock<std::mutex>& lock, Job& job) {
        auto& proc = job.proc;
        if (!proc->started) return;
        ++proc->inFlight;
        lock.unlock();
        proc->queue->sync([&] {
            if (!proc->started) return;
            proc->block(&job.time, job.input.list.list(), &job.time, job.output.list.list(), &job.time);
        });
        lock.lock();
        --proc->inFlight;
        changed.notify_all();
    }

    static std::vector<float> interleaved(const Job& job, std::uint32_t frames) {
        std::uint32_t channels = totalChannels(job.outputLayout);
        std::vector<float> out(std::size_t(frames) * channels, 0.0f);
        std::uint32_t first = 0;
        for (std::size_t b = 0; b < job.outputLayout.size(); ++b) {
            std::uint32_t n = job.outputLayout[b];
            const auto& samples = job.output.samples[b];
            for (std::uint32_t f = 0; f < frames; ++f)
                for (std::uint32_t c = 0; c < n; ++c) out[std::size_t(f) * channels + first + c] = samples[f * n + c];
            first += n;
        }
        return out;
    }

    void beginMix(std::uint32_t frames) {
        for (auto& d : devices)
            if (!d->aggregate) d->mix.assign(std::size_t(frames) * totalChannels(d->output), 0.0f);
    }
    void addToMix(AudioObjectID target, const std::vector<float>& samples) {
        Device* d = device(target);
        if (!d || d->mix.size() != samples.size()) return;
        for (std::size_t i = 0; i < samples.size(); ++i) d->mix[i] += samples[i];
    }
    // Every playing process that no running tap silences plays straight to the default output.
    void mixDirect(std::uint32_t frames) {
        Device* def = device(defaultOutput);
        Device* d = def ? device(targetOf(*def)) : nullptr;
        if (!d) return;
        std::uint32_t channels = totalChannels(d->output);
        if (channels == 0) return;
        for (auto& p : processes) {
            if (!p.playing || directlySilenced(p.id)) continue;
            for (std::uint32_t f = 0; f < frames; ++f) {
                float l = p.block[2 * f], r = p.block[2 * f + 1];
                if (channels == 1) {
                    d->mix[f] += (l + r) * 0.5f;
                } else {
                    d->mix[std::size_t(f) * channels] += l;
                    d->mix[std::size_t(f) * channels + 1] += r;
                }
            }
        }
    }
    void finishMix(std::uint32_t frames) {
        for (auto& d : devices) {
            if (d->aggregate) continue;
            std::uint32_t channels = totalChannels(d->output);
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
        sampleTime += frames;
    }

    // One started IO proc's driver: a cycle per period until the proc stops or real-time mode ends.
    void driveRealTime(const std::shared_ptr<IOProc>& proc) {
        auto& st = *this;
        std::unique_lock lock(st.mutex);
        const int run = proc->run;
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            next += st.period;
            if (st.changed.wait_until(lock, next, [&] { return !proc->started || proc->run != run || !st.realTime; }))
                return;
            st.ensureRendered(st.rtFrames);
            auto job = st.makeJob(proc, st.rtFrames);
            if (!job) continue;
            st.runJob(lock, *job);
            if (proc->started) proc->rtOutput = interleaved(*job, st.rtFrames);
        }
    }

    // Direct playback and the devices' mix: what each device plays per period.
    void drivePlayback() {
        auto& st = *this;
        std::unique_lock lock(st.mutex);
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            next += st.period;
            if (st.changed.wait_until(lock, next, [&] { return !st.realTime; })) return;
            st.renderProcesses(st.rtFrames, true);
            st.beginMix(st.rtFrames);
            st.mixDirect(st.rtFrames);
            for (const auto& proc : st.ioProcs) {
                Device* d = st.device(proc->device);
                if (proc->started && d) st.addToMix(st.targetOf(*d), proc->rtOutput);
            }
            st.finishMix(st.rtFrames);
        }
    }

    // Stops the proc and waits until no callback of it runs or is pending. Not when called from its own queue,
    // where the running callback is the caller. Returns the real-time driver for the caller to join unlocked.
    std::thread halt(std::unique_lock<std::mutex>& lock, const std::shared_ptr<IOProc>& proc) {
        proc->started = false;
        ++proc->run;
        proc->rtOutput.clear();
        changed.notify_all();
        std::thread driver = std::move(proc->thread);
        if (proc->queue->isCurrent()) {
            if (driver.joinable()) retired.push_back(std::move(driver));
            return {};
        }
        changed.wait(lock, [&] { return proc->inFlight == 0; });
        return driver;
    }

    // stop and destroyIOProc: a started proc is stopped first either way.
    OSStatus halt(SimCall call, AudioObjectID device, AudioDeviceIOProcID handle, bool destroy) {
        std::unique_lock lock(mutex);
        if (auto f = injected(call)) return record(call, device, *f);
        auto proc = ioProc(device, handle);
        if (!proc) return record(call, device, kAudioHardwareBadObjectError);
        std::thread driver = halt(lock, proc);
        if (destroy) std::erase(ioProcs, proc);
        record(call, device, kAudioNoError);
        lock.unlock();
        if (driver.joinable()) driver.join();
        return kAudioNoError;
    }
};

namespace {

void deliver(MainQueue& queue, std::vector<AudioObjectPropertyListener>& listeners) {
    for (auto& l : listeners) queue.post(std::move(l));
}

void join(std::thread& t) {
    if (t.joinable()) t.join();
}

}  // namespace

SimulatedAudioServer::SimulatedAudioServer(MainQueue& mainQueue)
    : state_(std::make_unique<State>()), mainQueue_(mainQueue) {}

SimulatedAudioServer::~SimulatedAudioServer() {
    stopRealTime();
    std::vector<std::thread> drivers;
    std::unique_lock lock(state_->mutex);
    for (auto procs = state_->ioProcs; auto& p : procs)
        if (p->started) drivers.push_back(state_->halt(lock, p));
    for (auto& t : state_->retired) drivers.push_back(std::move(t));
    lock.unlock();
    for (auto& t : drivers) join(t);
}

// --- AudioHardware ---------------------------------------------------------------------------

OSStatus SimulatedAudioServer::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                   std::uint32_t& outSize) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    if (auto f = st.injected(SimCall::getPropertyDataSize)) return st.record(SimCall::getPropertyDataSize, object, *f);
    State::Property p;
    OSStatus status = st.property(object, address, p);
    if (status == kAudioNoError) outSize = p.size();
    return st.record(SimCall::getPropertyDataSize, object, status);
}

OSStatus SimulatedAudioServer::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               std::uint32_t& ioSize, void* outData) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    if (auto f = st.injected(SimCall::getPropertyData)) return st.record(SimCall::getPropertyData, object, *f);
    State::Property p;
    OSStatus status = st.property(object, address, p);
    if (status == kAudioNoError) status = State::write(p, ioSize, outData);
    return st.record(SimCall::getPropertyData, object, status);
}

OSStatus SimulatedAudioServer::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               std::uint32_t size, const void* data) {
    State::Listeners fired;
    OSStatus status = kAudioNoError;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        if (auto f = st.injected(SimCall::setPropertyData)) return st.record(SimCall::setPropertyData, object, *f);
        State::Property p;
        status = st.property(object, address, p, false);
        if (status == kAudioNoError) {
            if (object != kAudioObjectSystemObject ||
                address.mSelector != kAudioHardwarePropertyDefaultOutputDevice) {
                status = kAudioHardwareIllegalOperationError;  // read-only
            } else if (size < sizeof(AudioObjectID) || !data) {
                status = kAudioHardwareBadPropertySizeError;
            } else {
                AudioObjectID id = 0;
                std::memcpy(&id, data, sizeof(id));
                State::Device* d = st.device(id);
                if (!d) status = kAudioHardwareBadDeviceError;
                else if (totalChannels(d->output) == 0) status = kAudioHardwareIllegalOperationError;
                else st.setDefault(id, fired);
            }
        }
        st.record(SimCall::setPropertyData, object, status);
    }
    deliver(mainQueue_, fired);
    return status;
}

OSStatus SimulatedAudioServer::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                   AudioObjectPropertyListener listener) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    if (auto f = st.injected(SimCall::addPropertyListener)) return st.record(SimCall::addPropertyListener, object, *f);
    if (!listener) return st.record(SimCall::addPropertyListener, object, kAudio_ParamError);
    // Listening needs the property to exist, readable or not.
    State::Property p;
    OSStatus status = st.property(object, address, p, false);
    if (status == kAudioNoError) st.listeners.push_back({object, address.mSelector, std::move(listener)});
    return st.record(SimCall::addPropertyListener, object, status);
}

OSStatus SimulatedAudioServer::createProcessTap(const TapDescription& description, AudioObjectID& outTapID) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    if (auto f = st.injected(SimCall::createProcessTap)) return st.record(SimCall::createProcessTap, 0, *f);
    bool valid = !description.uuid.empty() &&
                 std::none_of(st.taps.begin(), st.taps.end(),
                              [&](const State::Tap& t) { return t.description.uuid == description.uuid; }) &&
                 std::all_of(description.processes.begin(), description.processes.end(),
                             [&](AudioObjectID id) { return st.process(id) != nullptr; });
    if (!valid) return st.record(SimCall::createProcessTap, 0, kAudioHardwareIllegalOperationError);
    AudioObjectID id = st.takeID(0);
    st.taps.push_back({id, description});
    outTapID = id;
    return st.record(SimCall::createProcessTap, id, kAudioNoError);
}

namespace {

// Exactly the entries a route's aggregate needs, each of its type; anything else is refused.
struct AggregatePlan {
    std::string name;
    std::string uid;
    std::string subUID;
    std::vector<std::string> tapUUIDs;
};

std::optional<AggregatePlan> readAggregateDescription(const Dictionary& d) {
    static const std::set<std::string> keys = {"name",    "uid",          "master",     "private",
                                               "stacked", "tapautostart", "subdevices", "taps"};
    if (d.size() != keys.size()) return std::nullopt;
    for (const auto& [key, value] : d)
        if (!keys.count(key)) return std::nullopt;
    for (const char* key : {"name", "uid", "master"})
        if (!d.at(key).string()) return std::nullopt;
    for (const char* key : {"private", "stacked", "tapautostart"})
        if (!d.at(key).boolean()) return std::nullopt;
    AggregatePlan plan{*d.at("name").string(), *d.at("uid").string(), {}, {}};

    const DescriptionArray* subs = d.at("subdevices").array();
    if (!subs || subs->size() != 1) return std::nullopt;
    const Dictionary* sub = (*subs)[0].dictionary();
    if (!sub || sub->size() != 1 || !sub->count("uid") || !sub->at("uid").string()) return std::nullopt;
    plan.subUID = *sub->at("uid").string();

    const DescriptionArray* taps = d.at("taps").array();
    if (!taps) return std::nullopt;
    for (const auto& entry : *taps) {
        const Dictionary* t = entry.dictionary();
        if (!t || t->size() != 2 || !t->count("drift") || !t->count("uid") || !t->at("drift").boolean() ||
            !t->at("uid").string())
            return std::nullopt;
        plan.tapUUIDs.push_back(*t->at("uid").string());
    }
    return plan;
}

}  // namespace

OSStatus SimulatedAudioServer::createAggregateDevice(const Dictionary& description, AudioObjectID& outDeviceID) {
    State::Listeners fired;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        constexpr SimCall call = SimCall::createAggregateDevice;
        if (auto f = st.injected(call)) return st.record(call, 0, *f);
        auto plan = readAggregateDescription(description);
        State::Device* sub = plan ? st.realDeviceWithUID(plan->subUID) : nullptr;
        bool valid = plan && sub && !plan->uid.empty() && st.realDeviceWithUID(*description.at("master").string()) &&
                     std::none_of(st.devices.begin(), st.devices.end(),
                                  [&](const auto& d) { return d->uid == plan->uid; });
        std::vector<AudioObjectID> tapIDs;
        for (std::size_t i = 0; valid && i < plan->tapUUIDs.size(); ++i) {
            auto t = std::find_if(st.taps.begin(), st.taps.end(),
                                  [&](const State::Tap& t) { return t.description.uuid == plan->tapUUIDs[i]; });
            if (t == st.taps.end()) valid = false;
            else tapIDs.push_back(t->id);
        }
        if (!valid) return st.record(call, 0, kAudioHardwareIllegalOperationError);

        auto d = std::make_unique<State::Device>();
        d->id = st.takeID(0);
        d->uid = plan->uid;
        d->name = plan->name;
        d->output = sub->output;
        d->input = sub->input;
        d->input.insert(d->input.end(), tapIDs.size(), 2);
        d->aggregate = true;
        d->description = description;
        d->subDevice = sub->id;
        d->taps = std::move(tapIDs);
        outDeviceID = d->id;
        st.devices.push_back(std::move(d));
        st.fire(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, fired);
        st.record(call, outDeviceID, kAudioNoError);
    }
    deliver(mainQueue_, fired);
    return kAudioNoError;
}

OSStatus SimulatedAudioServer::createIOProc(AudioObjectID device, SerialQueue& queue, AudioDeviceIOBlock block,
                                            AudioDeviceIOProcID& outIOProcID) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    if (auto f = st.injected(SimCall::createIOProc)) return st.record(SimCall::createIOProc, device, *f);
    if (!st.device(device)) return st.record(SimCall::createIOProc, device, kAudioHardwareBadObjectError);
    if (!block) return st.record(SimCall::createIOProc, device, kAudio_ParamError);
    auto proc = std::make_shared<State::IOProc>();
    proc->handle = st.nextIOProc++;
    proc->device = device;
    proc->queue = &queue;
    proc->block = std::move(block);
    st.ioProcs.push_back(proc);
    outIOProcID = proc->handle;
    return st.record(SimCall::createIOProc, device, kAudioNoError);
}

OSStatus SimulatedAudioServer::start(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    std::unique_lock lock(state_->mutex);
    auto& st = *state_;
    if (auto f = st.injected(SimCall::start)) return st.record(SimCall::start, device, *f);
    auto proc = st.ioProc(device, ioProc);
    if (!proc) return st.record(SimCall::start, device, kAudioHardwareBadObjectError);
    if (!proc->started) {
        proc->started = true;
        if (st.realTime) proc->thread = std::thread([&st, proc] { st.driveRealTime(proc); });
    }
    return st.record(SimCall::start, device, kAudioNoError);
}

OSStatus SimulatedAudioServer::stop(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    return state_->halt(SimCall::stop, device, ioProc, false);
}

OSStatus SimulatedAudioServer::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    return state_->halt(SimCall::destroyIOProc, device, ioProc, true);
}

OSStatus SimulatedAudioServer::destroyAggregateDevice(AudioObjectID device) {
    State::Listeners fired;
    std::vector<std::thread> drivers;
    {
        std::unique_lock lock(state_->mutex);
        auto& st = *state_;
        constexpr SimCall call = SimCall::destroyAggregateDevice;
        if (auto f = st.injected(call)) return st.record(call, device, *f);
        State::Device* d = st.device(device);
        if (!d || !d->aggregate) return st.record(call, device, kAudioHardwareBadObjectError);
        // Its IO procs go with it, stopped first.
        for (auto procs = st.ioProcs; auto& p : procs) {
            if (p->device != device) continue;
            drivers.push_back(st.halt(lock, p));
            std::erase(st.ioProcs, p);
        }
        std::erase_if(st.devices, [&](const auto& x) { return x->id == device; });
        st.fire(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, fired);
        st.replaceDefaultIfGone(fired);
        st.record(call, device, kAudioNoError);
    }
    for (auto& t : drivers) join(t);
    deliver(mainQueue_, fired);
    return kAudioNoError;
}

OSStatus SimulatedAudioServer::destroyProcessTap(AudioObjectID tap) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    if (auto f = st.injected(SimCall::destroyProcessTap)) return st.record(SimCall::destroyProcessTap, tap, *f);
    if (!st.tap(tap)) return st.record(SimCall::destroyProcessTap, tap, kAudioHardwareBadObjectError);
    std::erase_if(st.taps, [&](const State::Tap& t) { return t.id == tap; });
    return st.record(SimCall::destroyProcessTap, tap, kAudioNoError);
}

// --- The world ---------------------------------------------------------------------------------

AudioObjectID SimulatedAudioServer::addDevice(SimDeviceSpec plugged) {
    State::Listeners fired;
    AudioObjectID id;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        auto d = std::make_unique<State::Device>();
        id = d->id = st.takeID(plugged.id);
        d->uid = std::move(plugged.uid);
        d->name = std::move(plugged.name);
        d->output = std::move(plugged.outputChannels);
        d->input = std::move(plugged.inputChannels);
        d->peaks.assign(totalChannels(d->output), 0.0f);
        bool becomesDefault = st.defaultOutput == 0 && totalChannels(d->output) > 0;
        st.devices.push_back(std::move(d));
        st.fire(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, fired);
        if (becomesDefault) st.setDefault(id, fired);
    }
    deliver(mainQueue_, fired);
    return id;
}

void SimulatedAudioServer::removeDevice(AudioObjectID device) {
    State::Listeners fired;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        State::Device* d = st.device(device);
        if (!d || d->aggregate) return;  // aggregates go through destroyAggregateDevice
        std::erase_if(st.devices, [&](const auto& x) { return x->id == device; });
        st.fire(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, fired);
        st.replaceDefaultIfGone(fired);
    }
    deliver(mainQueue_, fired);
}

std::optional<AudioObjectID> SimulatedAudioServer::deviceWithUID(std::string_view uid) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& d : state_->devices)
        if (d->uid == uid) return d->id;
    return std::nullopt;
}

void SimulatedAudioServer::setDefaultOutput(AudioObjectID device) {
    State::Listeners fired;
    {
        std::lock_guard lock(state_->mutex);
        State::Device* d = state_->device(device);
        if (!d || totalChannels(d->output) == 0) return;
        state_->setDefault(device, fired);
    }
    deliver(mainQueue_, fired);
}

AudioObjectID SimulatedAudioServer::defaultOutput() const {
    std::lock_guard lock(state_->mutex);
    return state_->defaultOutput;
}

AudioObjectID SimulatedAudioServer::addProcess(SimProcessSpec started) {
    State::Listeners fired;
    AudioObjectID id;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        id = st.takeID(started.id);
        st.processes.push_back({id, started.pid, std::move(started.bundleID), started.playing, started.signal, 0, {}});
        st.fire(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList, fired);
    }
    deliver(mainQueue_, fired);
    return id;
}

void SimulatedAudioServer::setProcessPlaying(AudioObjectID process, bool playing) {
    State::Listeners fired;
    {
        std::lock_guard lock(state_->mutex);
        State::Process* p = state_->process(process);
        if (!p || p->playing == playing) return;
        p->playing = playing;
        state_->fire(process, kAudioProcessPropertyIsRunningOutput, fired);
    }
    deliver(mainQueue_, fired);
}

void SimulatedAudioServer::setProcessSignal(AudioObjectID process, SimSignal signal) {
    std::lock_guard lock(state_->mutex);
    if (State::Process* p = state_->process(process)) p->signal = signal;
}

void SimulatedAudioServer::removeProcess(AudioObjectID process) {
    State::Listeners fired;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        if (!st.process(process)) return;
        std::erase_if(st.processes, [&](const State::Process& p) { return p.id == process; });
        st.fire(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList, fired);
    }
    deliver(mainQueue_, fired);
}

void SimulatedAudioServer::setUnreadable(AudioObjectID object, std::uint32_t selector, bool unreadable) {
    std::lock_guard lock(state_->mutex);
    if (unreadable) state_->unreadable.insert({object, selector});
    else state_->unreadable.erase({object, selector});
}

void SimulatedAudioServer::populateDemoWorld() {
    addDevice({0, "BuiltInSpeakers", "Built-in Speakers", {2}, {}});
    addDevice({0, "USBHeadset", "USB Headset", {2}, {2}});
    addDevice({0, "HDMIDisplay", "HDMI Display", {6}, {}});
    if (auto speakers = deviceWithUID("BuiltInSpeakers")) setDefaultOutput(*speakers);
    // One audio process per demo application; the browser's main process is quiet while its helper plays.
    const double tones[] = {440, 660, 330, 550};
    std::size_t i = 0;
    for (const DemoApplication& app : demoApplications()) {
        bool playing = app.bundleID != "org.example.WebBrowser";
        addProcess({0, app.pid, app.bundleID, playing, SimSignal::sine(0.2f, tones[i++ % std::size(tones)])});
    }
}

// --- Fault injection and inspection -------------------------------------------------------------

void SimulatedAudioServer::failNext(SimCall call, OSStatus status, int times) {
    std::lock_guard lock(state_->mutex);
    if (times <= 0) return;
    state_->faults[call] = {status, times, false};
}

void SimulatedAudioServer::failAlways(SimCall call, OSStatus status) {
    std::lock_guard lock(state_->mutex);
    state_->faults[call] = {status, 0, true};
}

void SimulatedAudioServer::clearFaults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

void SimulatedAudioServer::setJournalEnabled(bool enabled) {
    std::lock_guard lock(state_->mutex);
    state_->journalEnabled = enabled;
    if (!enabled) state_->journal.clear();
}

std::vector<SimJournalEntry> SimulatedAudioServer::journal() const {
    std::lock_guard lock(state_->mutex);
    return state_->journal;
}

void SimulatedAudioServer::clearJournal() {
    std::lock_guard lock(state_->mutex);
    state_->journal.clear();
}

std::size_t SimulatedAudioServer::liveTaps() const {
    std::lock_guard lock(state_->mutex);
    return state_->taps.size();
}

std::size_t SimulatedAudioServer::liveAggregates() const {
    std::lock_guard lock(state_->mutex);
    return std::size_t(std::count_if(state_->devices.begin(), state_->devices.end(),
                                     [](const auto& d) { return d->aggregate; }));
}

std::size_t SimulatedAudioServer::liveIOProcs() const {
    std::lock_guard lock(state_->mutex);
    return state_->ioProcs.size();
}

std::size_t SimulatedAudioServer::listenerCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->listeners.size();
}

std::vector<AudioObjectID> SimulatedAudioServer::aggregateIDs() const {
    std::lock_guard lock(state_->mutex);
    std::vector<AudioObjectID> ids;
    for (const auto& d : state_->devices)
        if (d->aggregate) ids.push_back(d->id);
    return ids;
}

std::optional<TapDescription> SimulatedAudioServer::tapDescription(AudioObjectID tap) const {
    std::lock_guard lock(state_->mutex);
    if (const State::Tap* t = state_->tap(tap)) return t->description;
    return std::nullopt;
}

std::optional<Dictionary> SimulatedAudioServer::aggregateDescription(AudioObjectID aggregate) const {
    std::lock_guard lock(state_->mutex);
    const State::Device* d = state_->device(aggregate);
    if (!d || !d->aggregate) return std::nullopt;
    return d->description;
}

bool SimulatedAudioServer::isRunning(AudioObjectID aggregate) const {
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->ioProcs.begin(), state_->ioProcs.end(),
                       [&](const auto& p) { return p->device == aggregate && p->started; });
}

// --- Audio ---------------------------------------------------------------------------------------

void SimulatedAudioServer::runCycles(int n, std::uint32_t frames) {
    resetPeaks();
    auto& st = *state_;
    for (int cycle = 0; cycle < n; ++cycle) {
        std::unique_lock lock(st.mutex);
        st.renderProcesses(frames, true);
        std::vector<State::Job> jobs;
        for (const auto& proc : st.ioProcs)
            if (auto job = st.makeJob(proc, frames)) jobs.push_back(std::move(*job));
        for (auto& job : jobs) st.runJob(lock, job);
        st.beginMix(frames);
        st.ensureRendered(frames);  // the real-time drivers may have rendered meanwhile
        st.mixDirect(frames);
        for (const auto& job : jobs) st.addToMix(job.target, State::interleaved(job, frames));
        st.finishMix(frames);
    }
}

void SimulatedAudioServer::startRealTime(std::chrono::microseconds period, std::uint32_t frames) {
    stopRealTime();
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    st.realTime = true;
    st.period = std::max(period, std::chrono::microseconds(1));
    st.rtFrames = frames;
    st.directThread = std::thread([&st] { st.drivePlayback(); });
    for (const auto& proc : st.ioProcs)
        if (proc->started) proc->thread = std::thread([&st, proc] { st.driveRealTime(proc); });
}

void SimulatedAudioServer::stopRealTime() {
    std::vector<std::thread> drivers;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        st.realTime = false;
        st.changed.notify_all();
        drivers.push_back(std::move(st.directThread));
        for (const auto& proc : st.ioProcs) {
            drivers.push_back(std::move(proc->thread));
            proc->rtOutput.clear();
        }
        for (auto& t : st.retired) drivers.push_back(std::move(t));
        st.retired.clear();
    }
    for (auto& t : drivers) join(t);
}

std::vector<float> SimulatedAudioServer::lastCycle(std::string_view uid) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& d : state_->devices)
        if (d->uid == uid) return d->lastCycle;
    return {};
}

std::uint32_t SimulatedAudioServer::outputChannelCount(std::string_view uid) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& d : state_->devices)
        if (d->uid == uid) return totalChannels(d->output);
    return 0;
}

std::vector<float> SimulatedAudioServer::peaks(std::string_view uid) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& d : state_->devices)
        if (d->uid == uid) return d->aggregate ? std::vector<float>{} : d->peaks;
    return {};
}

void SimulatedAudioServer::resetPeaks() {
    std::lock_guard lock(state_->mutex);
    for (auto& d : state_->devices) std::fill(d->peaks.begin(), d->peaks.end(), 0.0f);
}

}  // namespace quavella
