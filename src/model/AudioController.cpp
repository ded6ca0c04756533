#include "model/AudioController.h"

#include "audio/AudioSystem.h"
#include "model/AppResolver.h"
#include "model/AppSorting.h"

#include <algorithm>
#include <cmath>

namespace quavella {
namespace {

const OutputDevice* firstWithUID(const std::vector<OutputDevice>& devices, const std::string& uid) {
    auto it = std::find_if(devices.begin(), devices.end(), [&](const OutputDevice& d) { return d.uid == uid; });
    return it == devices.end() ? nullptr : &*it;
}

std::optional<std::string> uidOfID(const std::vector<OutputDevice>& devices, AudioObjectID id) {
    auto it = std::find_if(devices.begin(), devices.end(), [&](const OutputDevice& d) { return d.id == id; });
    if (it == devices.end()) return std::nullopt;
    return it->uid;
}

// An app that plays normally needs no route: |volume - 1| within 0.001 (a NaN difference counts as within).
bool isUnityVolume(float volume) {
    float difference = volume - 1.0f;
    return !(std::fabs(difference) > 0.001f);
}

}  // namespace

std::shared_ptr<AudioController> AudioController::create(const ControllerPorts& ports) {
    std::shared_ptr<AudioController> controller(new AudioController(ports));
    controller->start();
    return controller;
}

AudioController::AudioController(const ControllerPorts& ports) : ports_(ports), defaults_(ports.defaults) {}

AudioController::~AudioController() = default;

void AudioController::start() {
    // Read without the change handler: the first assignment writes nothing.
    assign(keepOutput_, defaults_.boolForKey(kKeepOutputKey).value_or(true));
    setPreferredOutputUID(defaults_.stringForKey(kPreferredOutputUIDKey));
    if (auto data = defaults_.dataForKey(kAppSettingsKey)) {
        auto parsed = SettingsDocument::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        if (parsed) setSettings(std::move(*parsed));
        else defaults_.keepBeforeReplacing(kAppSettingsKey);  // loads nothing, and loses nothing at the next write
    }

    AudioSystem::listen(ports_.hardware, {kAudioHardwarePropertyDevices}, handler(&AudioController::deviceListChanged));
    AudioSystem::listen(ports_.hardware, {kAudioHardwarePropertyDefaultOutputDevice},
                        handler(&AudioController::defaultOutputChanged));
    if (ports_.osVersion.isAtLeast(kProcessTapsVersion))
        AudioSystem::listen(ports_.hardware, {kAudioHardwarePropertyProcessObjectList},
                            handler(&AudioController::refresh));

    for (SystemEvent event : {SystemEvent::woke, SystemEvent::sessionBecameActive, SystemEvent::screensWoke})
        ports_.systemEvents.observe(event, handler(&AudioController::beginRestoreWindow));
    loginItem().observe(handler(&AudioController::refreshLaunchAtLogin));

    timer_ = ports_.timers.scheduleRepeating(kRefreshInterval, handler(&AudioController::refresh));

    refresh();
    listedAtLastDeviceNotification_ = devices_;
    if (!preferredOutputUID_) setPreferredOutputUID(defaultOutputUID_);
    openRestoreWindow();
    restorePreferredOutput();
    launchAtLoginSeen_ = launchAtLogin();
}

std::function<void()> AudioController::handler(void (AudioController::*work)()) {
    std::weak_ptr<AudioController> weak = weak_from_this();
    MainQueue& queue = ports_.mainQueue;
    return [weak, &queue, work] {
        queue.post([weak, work] {
            if (auto self = weak.lock()) ((*self).*work)();
        });
    };
}

// --- Observation ------------------------------------------------------------------

AudioController::ObserverID AudioController::addObserver(Observer observer) {
    ObserverID id = nextObserverID_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void AudioController::removeObserver(ObserverID id) { observers_.erase(id); }

void AudioController::notify() {
    // Observers may remove themselves or others while being called: call only those still registered.
    std::vector<ObserverID> ids;
    ids.reserve(observers_.size());
    for (const auto& entry : observers_) ids.push_back(entry.first);
    for (ObserverID id : ids) {
        auto it = observers_.find(id);
        if (it == observers_.end()) continue;
        Observer observer = it->second;  // stays alive even if it removes itself
        observer();
    }
}

bool AudioController::perAppSupported() const {
    if (!perAppSupported_) perAppSupported_ = ports_.osVersion.isAtLeast(kProcessTapsVersion);
    return *perAppSupported_;
}

AppSetting AudioController::setting(const std::string& appID) const {
    auto it = settings_.find(appID);
    return it == settings_.end() ? AppSetting{} : it->second;
}

// --- Refresh --------------------------------------------------------------------------

void AudioController::refresh() {
    assign(devices_, listOutputDevices());
    assign(defaultOutputUID_, uidOfID(devices_, AudioSystem::defaultOutputDeviceID(ports_.hardware)));

    if (!ports_.osVersion.isAtLeast(kProcessTapsVersion)) return;

    auto groups = AppResolver::groupByOwner(ports_.runningApplications, ports_.responsibleProcesses,
                                           AudioSystem::processes(ports_.hardware));
    for (const auto& [key, group] : groups)
        if (group.playing) seenPlaying_.insert(key);

    std::vector<AudioApp> list2;
    for (auto& [key, group] : groups) {
        if (!seenPlaying_.contains(key) && !settings_.contains(key)) continue;
        std::vector<AudioObjectID> ids = group.ids;
        std::sort(ids.begin(), ids.end());
        list2.push_back(AudioApp{key, group.owner.name, group.owner.icon, std::move(ids), group.playing});
    }
    AppSorting::sortForDisplay(list2);
    assign(apps_, std::move(list2));

    reconcile();
}

// --- Per-app settings -------------------------------------------------------------

void AudioController::update(const AudioApp& app, const Mutation& mutate) {
    AppSetting record = setting(app.id);
    mutate(record);
    notify();  // one observable modification, also when the map ends up unchanged
    if (record.isDefault()) settings_.erase(app.id);
    else settings_[app.id] = std::move(record);
    writeSettings();
    reconcile();
}

void AudioController::resetApps() {
    setSettings({});
    defaults_.removeObjectForKey(kAppSettingsKey);
    reconcile();
}

void AudioController::writeSettings() {
    auto document = SettingsDocument::serialize(settings_);
    if (!document) return;  // only a non-finite volume; the change stays in memory
    defaults_.setObject(kAppSettingsKey, PreferenceValue(Bytes(document->begin(), document->end())));
}

// --- Route reconciliation -------------------------------------------------------

void AudioController::reconcile() {
    if (!ports_.osVersion.isAtLeast(kProcessTapsVersion)) return;

    std::set<std::string> wanted;
    for (const AudioApp& app : apps_) {
        const AppSetting s = setting(app.id);

        const OutputDevice* device = s.deviceUID ? firstWithUID(devices_, *s.deviceUID) : nullptr;
        if (!device && defaultOutputUID_) device = firstWithUID(devices_, *defaultOutputUID_);
        if (!device) continue;

        const float gain = s.muted ? 0.0f : s.volume;
        const bool playsNormally = !s.muted && isUnityVolume(s.volume) && defaultOutputUID_ &&
                                   device->uid == *defaultOutputUID_ && s.channels == ChannelMode::stereo;
        if (playsNormally) continue;

        wanted.insert(app.id);
        auto existing = taps_.find(app.id);
        if (existing != taps_.end() && existing->second->outputUID() == device->uid &&
            existing->second->processObjectIDs() == app.processObjectIDs) {
            existing->second->gainPtr()->store(gain, std::memory_order_relaxed);
            existing->second->modePtr()->store(rawValue(s.channels), std::memory_order_relaxed);
            continue;
        }
        if (existing != taps_.end()) taps_.erase(existing);  // the old route goes before the new one is built

        try {
            auto tap = std::make_unique<AppTap>(ports_.hardware, app.processObjectIDs, *device, gain, s.channels);
            taps_[app.id] = std::move(tap);
            setLastError(std::nullopt);
        } catch (const TapError& error) {
            setLastError(error.message());
        } catch (const std::exception& error) {
            // Not the server's refusal but the system's (no thread or memory for the route's queue): the pass
            // goes on and the app stays without a route, as after any failed build.
            setLastError(std::string("Couldn't create audio route (") + error.what() + ").");
        }
    }

    for (auto it = taps_.begin(); it != taps_.end();) {
        if (wanted.contains(it->first)) ++it;
        else it = taps_.erase(it);
    }
}

// --- System output keeping ---------------------------------------------------------

void AudioController::setKeepOutput(bool value) {
    assign(keepOutput_, value);
    defaults_.setBool(kKeepOutputKey, keepOutput_);
    if (keepOutput_) setPreferredOutputUID(defaultOutputUID_);
}

void AudioController::setPreferredOutputUID(std::optional<std::string> value) {
    assign(preferredOutputUID_, std::move(value));
    if (preferredOutputUID_) defaults_.setObject(kPreferredOutputUIDKey, PreferenceValue(*preferredOutputUID_));
    else defaults_.removeObjectForKey(kPreferredOutputUIDKey);
}

std::vector<OutputDevice> AudioController::listOutputDevices() {
    auto listed = AudioSystem::outputDevices(ports_.hardware);
    if (!listedDeviceWentAway_) {
        for (const OutputDevice& device : listedAtLastDeviceNotification_) {
            if (std::find(listed.begin(), listed.end(), device) != listed.end()) continue;
            listedDeviceWentAway_ = true;
            break;
        }
    }
    return listed;
}

std::optional<std::string> AudioController::currentDefaultUID() {
    AudioObjectID id = AudioSystem::defaultOutputDeviceID(ports_.hardware);
    return uidOfID(listOutputDevices(), id);
}

bool AudioController::keptOutputDisplaced(const std::vector<OutputDevice>& listed) {
    if (!keepOutput_ || !preferredOutputUID_ || !firstWithUID(listed, *preferredOutputUID_)) return false;
    const auto current = uidOfID(listed, AudioSystem::defaultOutputDeviceID(ports_.hardware));
    return current != preferredOutputUID_;
}

void AudioController::restorePreferredOutput() {
    if (!keepOutput_ || !preferredOutputUID_) return;
    auto current = currentDefaultUID();
    if (current && *current == *preferredOutputUID_) return;
    auto devices = listOutputDevices();
    const OutputDevice* preferred = firstWithUID(devices, *preferredOutputUID_);
    if (!preferred) return;  // unplugged: keep the preference and wait for it
    AudioSystem::setDefaultOutputDeviceID(ports_.hardware, preferred->id);
}

void AudioController::defaultOutputChanged() {
    refresh();
    if (!keepOutput_) return;
    if (ports_.clock.now() < restoreUntil_) {
        restorePreferredOutput();
        return;
    }
    if (defaultOutputUID_) setPreferredOutputUID(defaultOutputUID_);
}

void AudioController::openRestoreWindow() {
    // A window that is open already is replaced, not lengthened.
    restoreUntil_ = ports_.clock.now() + std::chrono::duration_cast<WallTime::duration>(
                                              std::chrono::duration<double>(kRestoreWindowSeconds));
}

void AudioController::deviceListChanged() {
    // The server's device list also holds the routes' own aggregate devices, which every route build and teardown
    // adds or removes: such a notification alone opens no window. The window opens when the listed output devices
    // changed since the last notification handled (not since `devices`: a refresh may have listed a new device
    // already), when a read in between saw one of them gone (it went away and came back as it was), or when the
    // system has moved the default away from the kept device while that device is there to be restored.
    auto listed = listOutputDevices();
    const bool devicesChanged = listed != listedAtLastDeviceNotification_ || listedDeviceWentAway_;
    listedDeviceWentAway_ = false;
    if (devicesChanged) {
        listedAtLastDeviceNotification_ = std::move(listed);
        beginRestoreWindow();
        return;
    }
    // The list is as it was, so a refresh would find nothing new; without one a route build that keeps failing
    // (and so keeps adding and removing its aggregate) cannot feed this handler.
    if (keptOutputDisplaced(listed)) {
        openRestoreWindow();
        restorePreferredOutput();
    }
}

void AudioController::beginRestoreWindow() {
    openRestoreWindow();
    restorePreferredOutput();
    refresh();
}

void AudioController::selectSystemOutput(const std::string& uid) {
    const OutputDevice* device = firstWithUID(devices_, uid);
    if (!device) return;
    AudioObjectID id = device->id;  // the setter's observers must not see a dangling device
    setPreferredOutputUID(uid);
    AudioSystem::setDefaultOutputDeviceID(ports_.hardware, id);
}

// --- Launch at login ------------------------------------------------------------------

LoginItemService& AudioController::loginItem() const {
    return ports_.osVersion.isAtLeast(kLoginItemServiceVersion) ? ports_.loginItems : ports_.launchAgent;
}

bool AudioController::launchAtLogin() const { return loginItem().status() == LoginItemStatus::enabled; }

void AudioController::setLaunchAtLogin(bool on) {
    LoginItemService& item = loginItem();
    std::optional<std::string> error = on ? item.registerItem() : item.unregisterItem();
    if (error) setLastError("Launch at login: " + *error);
    launchAtLoginSeen_ = launchAtLogin();
    notify();  // also when nothing changed: the toggle shows the real state again, after a failure too
}

void AudioController::refreshLaunchAtLogin() { assign(launchAtLoginSeen_, launchAtLogin()); }

}  // namespace quavella
