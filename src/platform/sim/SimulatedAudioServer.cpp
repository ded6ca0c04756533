// The audio interface's calls and the world's changes, each under the one lock: a due fault fails the call
// before it has any effect, every call is journalled, and the listeners a change fires are delivered through
// the main queue once the lock is released. The parts do the work: the objects (SimObjectStore) and their
// properties (SimPropertyValue), the tap and aggregate rules (SimRoutingRules), the IO and the mix
// (SimIODriver, SimMixer), faults and the journal (SimFaultInjector, SimCallJournal), the demo world.

#include "platform/sim/SimulatedAudioServer.h"

#include "platform/sim/DemoWorld.h"
#include "platform/sim/SimCallJournal.h"
#include "platform/sim/SimFaultInjector.h"
#include "platform/sim/SimIODriver.h"
#include "platform/sim/SimListenerTable.h"
#include "platform/sim/SimMixer.h"
#include "platform/sim/SimObjectStore.h"
#include "platform/sim/SimPropertyValue.h"
#include "platform/sim/SimRoutingRules.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace quavella {

// What the lock guards, with helpers that expect it to be held, except halt, which takes it
// itself. mixer and io are built from members declared above them, so the order of declaration
// matters.
struct SimulatedAudioServer::State {
    std::mutex mutex;
    SimObjectStore objects;
    SimListenerTable listeners;
    SimFaultInjector faults;
    SimCallJournal journal;
    SimMixer mixer{objects};
    SimIODriver io{mutex, objects, mixer};

    // Only collects the listeners; the caller posts them after unlocking.
    void fireSystem(std::uint32_t selector, SimListenerTable::Fired& out) const {
        listeners.fire(kAudioObjectSystemObject, selector, out);
    }
    // Setting the current default again fires nothing.
    void setDefault(AudioObjectID id, SimListenerTable::Fired& out) {
        if (objects.setDefaultOutput(id)) fireSystem(kAudioHardwarePropertyDefaultOutputDevice, out);
    }
    void replaceDefaultIfGone(SimListenerTable::Fired& out) {
        if (objects.replaceDefaultIfGone()) fireSystem(kAudioHardwarePropertyDefaultOutputDevice, out);
    }

    // stop and destroyIOProc: a started proc is stopped first either way.
    OSStatus halt(SimCall call, AudioObjectID device, AudioDeviceIOProcID handle, bool destroy) {
        // A unique_lock, because io.halt is handed the lock and it has to be released by hand
        // before the join below.
        std::unique_lock lock(mutex);
        if (auto f = faults.injected(call)) return journal.record(call, device, *f);
        // A shared copy, which keeps the proc alive after it is erased from the store.
        auto proc = objects.ioProc(device, handle);
        if (!proc) return journal.record(call, device, kAudioHardwareBadObjectError);
        std::thread driver = io.halt(lock, proc);
        if (destroy) std::erase(objects.ioProcs, proc);
        journal.record(call, device, kAudioNoError);
        // The join waits outside the lock: a driver that still needed the mutex to finish could
        // otherwise never end, and neither could this call.
        lock.unlock();
        if (driver.joinable()) driver.join();
        return kAudioNoError;
    }
};

SimulatedAudioServer::SimulatedAudioServer(MainQueue& mainQueue)
    : state_(std::make_unique<State>()), mainQueue_(mainQueue) {}

// Real time is stopped and joined first. Then the started procs are halted under the lock, and
// their threads, together with the retired ones, are joined once it is released. This has to be
// done before state_ is destroyed, since the IO side works on its mutex and objects.
SimulatedAudioServer::~SimulatedAudioServer() {
    stopRealTime();
    std::vector<std::thread> drivers;
    std::unique_lock lock(state_->mutex);
    // Walks a copy of the list, so the loop does not depend on the live one staying unchanged
    // while io.halt has the lock in hand.
    for (auto procs = state_->objects.ioProcs; auto& p : procs)
        if (p->started) drivers.push_back(state_->io.halt(lock, p));
    for (auto& t : state_->io.takeRetired()) drivers.push_back(std::move(t));
    lock.unlock();
    SimIODriver::join(drivers);
}

// --- AudioHardware ---------------------------------------------------------------------------

OSStatus SimulatedAudioServer::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                   std::uint32_t& outSize) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    constexpr SimCall call = SimCall::getPropertyDataSize;
    // The fault comes before any lookup, so an injected error hides even a bad object, and outSize
    // stays untouched.
    if (auto f = st.faults.injected(call)) return st.journal.record(call, object, *f);
    SimPropertyValue p;
    OSStatus status = SimPropertyValue::read(st.objects, object, address, p);
    // The size holds for this moment only. A list may grow before getPropertyData is called, which
    // then cuts it to the buffer it is given.
    if (status == kAudioNoError) outSize = p.size();
    return st.journal.record(call, object, status);
}

OSStatus SimulatedAudioServer::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               std::uint32_t& ioSize, void* outData) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    constexpr SimCall call = SimCall::getPropertyData;
    if (auto f = st.faults.injected(call)) return st.journal.record(call, object, *f);
    SimPropertyValue p;
    // Reading and writing share one hold of the lock, because p may point at the layout inside the
    // device.
    OSStatus status = SimPropertyValue::read(st.objects, object, address, p);
    // A failed read leaves the caller's buffer and ioSize alone.
    if (status == kAudioNoError) status = p.write(ioSize, outData);
    return st.journal.record(call, object, status);
}

OSStatus SimulatedAudioServer::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               std::uint32_t size, const void* data) {
    // Declared outside the locked block so that it can be delivered after the unlock. The early
    // return for a fault comes before anything is collected, so no listener is dropped.
    SimListenerTable::Fired fired;
    OSStatus status = kAudioNoError;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        constexpr SimCall call = SimCall::setPropertyData;
        if (auto f = st.faults.injected(call)) return st.journal.record(call, object, *f);
        SimPropertyValue p;
        // Passing false lets a property marked unreadable still be set; one that does not exist
        // fails here with its own error.
        status = SimPropertyValue::read(st.objects, object, address, p, false);
        if (status == kAudioNoError) {
            if (object != kAudioObjectSystemObject ||
                address.mSelector != kAudioHardwarePropertyDefaultOutputDevice) {
                status = kAudioHardwareIllegalOperationError;  // read-only
            } else if (size < sizeof(AudioObjectID) || !data) {
                status = kAudioHardwareBadPropertySizeError;
            } else {
                AudioObjectID id = 0;
                std::memcpy(&id, data, sizeof(id));
                // An unknown device and one without output channels get different errors. An
                // aggregate with output is accepted as a default too.
                SimDevice* d = st.objects.device(id);
                if (!d) status = kAudioHardwareBadDeviceError;
                else if (totalChannels(d->output) == 0) status = kAudioHardwareIllegalOperationError;
                else st.setDefault(id, fired);
            }
        }
        st.journal.record(call, object, status);
    }
    // Posted after the block has released the mutex, so a listener that calls back into the server
    // does not meet a lock held by this call.
    SimListenerTable::deliver(mainQueue_, fired);
    return status;
}

OSStatus SimulatedAudioServer::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                   AudioObjectPropertyListener listener) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    constexpr SimCall call = SimCall::addPropertyListener;
    if (auto f = st.faults.injected(call)) return st.journal.record(call, object, *f);
    // An empty listener is refused before it can reach the table, from where a change would post
    // it to the queue.
    if (!listener) return st.journal.record(call, object, kAudio_ParamError);
    // Listening needs the property to exist, readable or not.
    SimPropertyValue p;
    OSStatus status = SimPropertyValue::read(st.objects, object, address, p, false);
    // The scope is dropped here: the table matches on object and selector alone.
    if (status == kAudioNoError) st.listeners.add(object, address.mSelector, std::move(listener));
    return st.journal.record(call, object, status);
}

OSStatus SimulatedAudioServer::createProcessTap(const TapDescription& description, AudioObjectID& outTapID) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    constexpr SimCall call = SimCall::createProcessTap;
    // Failures are journalled with object 0, as there is no tap yet, and outTapID is written on
    // success only.
    if (auto f = st.faults.injected(call)) return st.journal.record(call, 0, *f);
    if (!SimRoutingRules::acceptsTap(st.objects, description))
        return st.journal.record(call, 0, kAudioHardwareIllegalOperationError);
    // 0 is not a free ID, so asking for it yields the next unused one.
    AudioObjectID id = st.objects.takeID(0);
    st.objects.taps.push_back({id, description});
    outTapID = id;
    return st.journal.record(call, id, kAudioNoError);
}

OSStatus SimulatedAudioServer::createAggregateDevice(const Dictionary& description, AudioObjectID& outDeviceID) {
    SimListenerTable::Fired fired;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        constexpr SimCall call = SimCall::createAggregateDevice;
        if (auto f = st.faults.injected(call)) return st.journal.record(call, 0, *f);
        // The new device is not in the store yet, so a refusal leaves nothing to undo.
        auto d = SimRoutingRules::aggregateFor(st.objects, description);
        if (!d) return st.journal.record(call, 0, kAudioHardwareIllegalOperationError);
        d->id = st.objects.takeID(0);
        // Taken before the move below, which leaves d empty.
        outDeviceID = d->id;
        st.objects.devices.push_back(std::move(d));
        st.fireSystem(kAudioHardwarePropertyDevices, fired);
        st.journal.record(call, outDeviceID, kAudioNoError);
    }
    SimListenerTable::deliver(mainQueue_, fired);
    return kAudioNoError;
}

OSStatus SimulatedAudioServer::createIOProc(AudioObjectID device, SerialQueue& queue, AudioDeviceIOBlock block,
                                            AudioDeviceIOProcID& outIOProcID) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    constexpr SimCall call = SimCall::createIOProc;
    if (auto f = st.faults.injected(call)) return st.journal.record(call, device, *f);
    if (!st.objects.device(device)) return st.journal.record(call, device, kAudioHardwareBadObjectError);
    if (!block) return st.journal.record(call, device, kAudio_ParamError);
    auto proc = std::make_shared<SimIOProc>();
    proc->handle = st.objects.takeIOProcHandle();
    proc->device = device;
    // Kept as a pointer to the caller's queue, so the queue has to outlive the proc.
    proc->queue = &queue;
    proc->block = std::move(block);
    // Shared ownership lets another holder keep the proc alive after it is erased from this list.
    st.objects.ioProcs.push_back(proc);
    outIOProcID = proc->handle;
    return st.journal.record(call, device, kAudioNoError);
}

OSStatus SimulatedAudioServer::start(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    constexpr SimCall call = SimCall::start;
    if (auto f = st.faults.injected(call)) return st.journal.record(call, device, *f);
    auto proc = st.objects.ioProc(device, ioProc);
    if (!proc) return st.journal.record(call, device, kAudioHardwareBadObjectError);
    // Whether an aggregate still has its sub-device is not asked here; makeJob gives no job while
    // it is missing.
    st.io.start(proc);
    return st.journal.record(call, device, kAudioNoError);
}

OSStatus SimulatedAudioServer::stop(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    // The proc stays in the store, so a later start finds it by the same handle.
    return state_->halt(SimCall::stop, device, ioProc, false);
}

OSStatus SimulatedAudioServer::destroyIOProc(AudioObjectID device, AudioDeviceIOProcID ioProc) {
    // Handles are counted upwards, so the number of a destroyed proc is not given to the next one.
    return state_->halt(SimCall::destroyIOProc, device, ioProc, true);
}

OSStatus SimulatedAudioServer::destroyAggregateDevice(AudioObjectID device) {
    SimListenerTable::Fired fired;
    std::vector<std::thread> drivers;
    {
        std::unique_lock lock(state_->mutex);
        auto& st = *state_;
        constexpr SimCall call = SimCall::destroyAggregateDevice;
        if (auto f = st.faults.injected(call)) return st.journal.record(call, device, *f);
        SimDevice* d = st.objects.device(device);
        // A real device gets the same error as an unknown ID; removeDevice is the call that takes
        // those out.
        if (!d || !d->aggregate) return st.journal.record(call, device, kAudioHardwareBadObjectError);
        // Its IO procs go with it, stopped first.
        for (auto procs = st.objects.ioProcs; auto& p : procs) {
            if (p->device != device) continue;
            // The loop runs over a copy because the live list is erased from here.
            drivers.push_back(st.io.halt(lock, p));
            std::erase(st.objects.ioProcs, p);
        }
        // d dangles after this line, so only the ID is used below.
        std::erase_if(st.objects.devices, [&](const auto& x) { return x->id == device; });
        st.fireSystem(kAudioHardwarePropertyDevices, fired);
        // Has to follow the erase: while the aggregate could still be found, the default would not
        // count as gone. Listeners to the device list are thus collected before those to the
        // default.
        st.replaceDefaultIfGone(fired);
        st.journal.record(call, device, kAudioNoError);
    }
    // The threads handed back by the halts are joined with the lock released, and only then are
    // the listeners posted.
    SimIODriver::join(drivers);
    SimListenerTable::deliver(mainQueue_, fired);
    return kAudioNoError;
}

OSStatus SimulatedAudioServer::destroyProcessTap(AudioObjectID tap) {
    std::lock_guard lock(state_->mutex);
    auto& st = *state_;
    constexpr SimCall call = SimCall::destroyProcessTap;
    if (auto f = st.faults.injected(call)) return st.journal.record(call, tap, *f);
    if (!st.objects.tap(tap)) return st.journal.record(call, tap, kAudioHardwareBadObjectError);
    // Aggregates keep the ID in their tap lists. makeJob leaves that buffer silent, the other taps
    // keep their places, and any mute this tap imposed ends.
    std::erase_if(st.objects.taps, [&](const SimTap& t) { return t.id == tap; });
    return st.journal.record(call, tap, kAudioNoError);
}

// --- The world ---------------------------------------------------------------------------------

AudioObjectID SimulatedAudioServer::addDevice(SimDeviceSetup plugged) {
    SimListenerTable::Fired fired;
    AudioObjectID id;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        auto d = std::make_unique<SimDevice>();
        // The wanted ID is granted only when it is free, so the ID returned can differ from
        // plugged.id.
        id = d->id = st.objects.takeID(plugged.id);
        d->uid = std::move(plugged.uid);
        d->name = std::move(plugged.name);
        d->output = std::move(plugged.outputChannels);
        d->input = std::move(plugged.inputChannels);
        // One zero per channel, so peaks() has the right length before the first cycle.
        d->peaks.assign(totalChannels(d->output), 0.0f);
        // Worked out before d is moved away. With no default set, a device with output channels
        // takes the place; an input-only device does not.
        bool becomesDefault = st.objects.defaultOutput == 0 && totalChannels(d->output) > 0;
        st.objects.devices.push_back(std::move(d));
        st.fireSystem(kAudioHardwarePropertyDevices, fired);
        // Done after the push, so the default names a device already in the store and its
        // listeners follow those of the device list.
        if (becomesDefault) st.setDefault(id, fired);
    }
    SimListenerTable::deliver(mainQueue_, fired);
    return id;
}

void SimulatedAudioServer::removeDevice(AudioObjectID device) {
    SimListenerTable::Fired fired;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        SimDevice* d = st.objects.device(device);
        if (!d || d->aggregate) return;  // aggregates go through destroyAggregateDevice
        // IO procs on the device and aggregates built over it stay in the store. makeJob gives
        // none of them a job: either the device is not found or targetOf returns 0.
        std::erase_if(st.objects.devices, [&](const auto& x) { return x->id == device; });
        st.fireSystem(kAudioHardwarePropertyDevices, fired);
        // A default that is an aggregate over this device stays the default, because the aggregate
        // itself still exists.
        st.replaceDefaultIfGone(fired);
    }
    SimListenerTable::deliver(mainQueue_, fired);
}

std::optional<AudioObjectID> SimulatedAudioServer::deviceWithUID(std::string_view uid) const {
    std::lock_guard lock(state_->mutex);
    // The ID is handed out rather than the pointer, which is good only while the lock is held.
    if (const SimDevice* d = state_->objects.deviceWithUID(uid)) return d->id;
    return std::nullopt;
}

void SimulatedAudioServer::setDefaultOutput(AudioObjectID device) {
    SimListenerTable::Fired fired;
    {
        std::lock_guard lock(state_->mutex);
        const SimDevice* d = state_->objects.device(device);
        // Unlike setPropertyData, this ignores an unknown or input-only device without an error
        // and writes nothing to the journal.
        if (!d || totalChannels(d->output) == 0) return;
        state_->setDefault(device, fired);
    }
    SimListenerTable::deliver(mainQueue_, fired);
}

AudioObjectID SimulatedAudioServer::defaultOutput() const {
    std::lock_guard lock(state_->mutex);
    return state_->objects.defaultOutput;
}

AudioObjectID SimulatedAudioServer::addProcess(SimProcessSetup started) {
    SimListenerTable::Fired fired;
    AudioObjectID id;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        id = st.objects.takeID(started.id);
        // Starts at phase 0 with an empty block, which has to be rendered before mixDirect reads
        // it.
        st.objects.processes.push_back(
            {id, started.pid, std::move(started.bundleID), started.playing, started.signal, 0, {}});
        st.fireSystem(kAudioHardwarePropertyProcessObjectList, fired);
    }
    SimListenerTable::deliver(mainQueue_, fired);
    return id;
}

void SimulatedAudioServer::setProcessPlaying(AudioObjectID process, bool playing) {
    SimListenerTable::Fired fired;
    {
        std::lock_guard lock(state_->mutex);
        SimProcess* p = state_->objects.process(process);
        // Repeating the current state fires nothing.
        if (!p || p->playing == playing) return;
        p->playing = playing;
        // Fired on the process itself, not on the system object, so a listener must be registered
        // for this very process.
        state_->listeners.fire(process, kAudioProcessPropertyIsRunningOutput, fired);
    }
    SimListenerTable::deliver(mainQueue_, fired);
}

void SimulatedAudioServer::setProcessSignal(AudioObjectID process, SimSignal signal) {
    std::lock_guard lock(state_->mutex);
    // The phase is left as it is, so a new sine goes on from where the last one stood. The block
    // already rendered is not redone here.
    if (SimProcess* p = state_->objects.process(process)) p->signal = signal;
}

void SimulatedAudioServer::removeProcess(AudioObjectID process) {
    SimListenerTable::Fired fired;
    {
        std::lock_guard lock(state_->mutex);
        auto& st = *state_;
        if (!st.objects.process(process)) return;
        // Taps that list the process stay as they are; makeJob skips IDs that no longer have a
        // process.
        std::erase_if(st.objects.processes, [&](const SimProcess& p) { return p.id == process; });
        st.fireSystem(kAudioHardwarePropertyProcessObjectList, fired);
    }
    SimListenerTable::deliver(mainQueue_, fired);
}

void SimulatedAudioServer::setUnreadable(AudioObjectID object, std::uint32_t selector, bool unreadable) {
    std::lock_guard lock(state_->mutex);
    // The mark is kept per ID and not in the object, so it stays after the object is removed,
    // until it is cleared here.
    state_->objects.setUnreadable(object, selector, unreadable);
}

// The lock is not taken here: populate is given the server itself, whose public methods each take
// the mutex, and that mutex is not recursive.
void SimulatedAudioServer::populateDemoWorld() { DemoWorld::populate(*this); }

// --- Fault injection and inspection -------------------------------------------------------------

void SimulatedAudioServer::failNext(SimCall call, OSStatus status, int times) {
    std::lock_guard lock(state_->mutex);
    state_->faults.failNext(call, status, times);
}

void SimulatedAudioServer::failAlways(SimCall call, OSStatus status) {
    std::lock_guard lock(state_->mutex);
    state_->faults.failAlways(call, status);
}

void SimulatedAudioServer::clearFaults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

void SimulatedAudioServer::setJournalEnabled(bool enabled) {
    std::lock_guard lock(state_->mutex);
    state_->journal.setEnabled(enabled);
}

std::vector<SimJournalEntry> SimulatedAudioServer::journal() const {
    std::lock_guard lock(state_->mutex);
    // Returned by value, so the caller's list does not change as further calls are recorded.
    return state_->journal.entries();
}

void SimulatedAudioServer::clearJournal() {
    std::lock_guard lock(state_->mutex);
    state_->journal.clear();
}

std::size_t SimulatedAudioServer::liveTaps() const {
    std::lock_guard lock(state_->mutex);
    return state_->objects.taps.size();
}

std::size_t SimulatedAudioServer::liveAggregates() const {
    std::lock_guard lock(state_->mutex);
    const auto& devices = state_->objects.devices;
    return std::size_t(std::count_if(devices.begin(), devices.end(), [](const auto& d) { return d->aggregate; }));
}

std::size_t SimulatedAudioServer::liveIOProcs() const {
    std::lock_guard lock(state_->mutex);
    return state_->objects.ioProcs.size();
}

std::size_t SimulatedAudioServer::listenerCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->listeners.size();
}

std::vector<AudioObjectID> SimulatedAudioServer::aggregateIDs() const {
    std::lock_guard lock(state_->mutex);
    std::vector<AudioObjectID> ids;
    for (const auto& d : state_->objects.devices)
        if (d->aggregate) ids.push_back(d->id);
    return ids;
}

std::optional<TapDescription> SimulatedAudioServer::tapDescription(AudioObjectID tap) const {
    std::lock_guard lock(state_->mutex);
    if (const SimTap* t = state_->objects.tap(tap)) return t->description;
    return std::nullopt;
}

std::optional<Dictionary> SimulatedAudioServer::aggregateDescription(AudioObjectID aggregate) const {
    std::lock_guard lock(state_->mutex);
    const SimDevice* d = state_->objects.device(aggregate);
    if (!d || !d->aggregate) return std::nullopt;
    // The description as it was given to createAggregateDevice, which aggregateFor keeps whole.
    return d->description;
}

bool SimulatedAudioServer::isRunning(AudioObjectID aggregate) const {
    std::lock_guard lock(state_->mutex);
    const auto& procs = state_->objects.ioProcs;
    // Unlike aggregateRuns, this asks only for a started proc, so it can hold while the sub-device
    // is gone.
    return std::any_of(procs.begin(), procs.end(), [&](const auto& p) { return p->device == aggregate && p->started; });
}

// --- Audio ---------------------------------------------------------------------------------------

void SimulatedAudioServer::runCycles(int n, std::uint32_t frames) {
    // Comes before the loop's lock because it takes the same mutex itself. The peaks afterwards
    // cover these n cycles, plus any that real time runs alongside; with n at 0 only the reset
    // happens.
    resetPeaks();
    for (int cycle = 0; cycle < n; ++cycle) {
        // Locked anew for each cycle, so other threads can get in between two cycles.
        std::unique_lock lock(state_->mutex);
        state_->io.runCycle(lock, frames);
    }
}

void SimulatedAudioServer::startRealTime(std::chrono::microseconds period, std::uint32_t frames) {
    // Ends an earlier run first, and has to come before the lock_guard, since it locks the same
    // mutex.
    stopRealTime();
    std::lock_guard lock(state_->mutex);
    state_->io.startRealTime(period, frames);
}

void SimulatedAudioServer::stopRealTime() {
    std::vector<std::thread> drivers;
    {
        std::lock_guard lock(state_->mutex);
        // The threads are moved out under the lock and joined after it, so that one waiting for
        // the mutex can still finish.
        drivers = state_->io.stopRealTime();
    }
    SimIODriver::join(drivers);
}

std::vector<float> SimulatedAudioServer::lastCycle(std::string_view uid) const {
    std::lock_guard lock(state_->mutex);
    // finishMix keeps a last cycle for real devices only. The copy is made under the lock, so it
    // does not change while it is read.
    if (const SimDevice* d = state_->objects.deviceWithUID(uid)) return d->lastCycle;
    return {};
}

std::uint32_t SimulatedAudioServer::outputChannelCount(std::string_view uid) const {
    std::lock_guard lock(state_->mutex);
    if (const SimDevice* d = state_->objects.deviceWithUID(uid)) return totalChannels(d->output);
    return 0;
}

std::vector<float> SimulatedAudioServer::peaks(std::string_view uid) const {
    std::lock_guard lock(state_->mutex);
    // An aggregate has no peaks of its own: what its IO procs play counts on the device under it.
    if (const SimDevice* d = state_->objects.deviceWithUID(uid)) return d->aggregate ? std::vector<float>{} : d->peaks;
    return {};
}

void SimulatedAudioServer::resetPeaks() {
    std::lock_guard lock(state_->mutex);
    // Zeroes the values and keeps their number. This is also what clears a NaN, which finishMix
    // would otherwise carry on from cycle to cycle.
    for (auto& d : state_->objects.devices) std::fill(d->peaks.begin(), d->peaks.end(), 0.0f);
}

}  // namespace quavella
