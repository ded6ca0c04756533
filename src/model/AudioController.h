#pragma once
// The single state object: devices, default output, applications, per-app
// settings and their routes, output keeping and launch at login. Main thread only.
// An assignment that changes an observable property notifies the observers first; one that leaves it as it was
// wakes nobody.

#include "audio/OutputDevice.h"
#include "model/AppSetting.h"
#include "model/AudioApp.h"
#include "model/ControllerPorts.h"
#include "model/SettingsDocument.h"
#include "routes/AppTap.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quavella {

class AudioController : public std::enable_shared_from_this<AudioController> {
public:
    using Observer = std::function<void()>;
    using ObserverID = std::uint64_t;
    using Mutation = std::function<void(AppSetting&)>;

    // Preference keys.
    static constexpr const char* kAppSettingsKey = "appSettings";
    static constexpr const char* kKeepOutputKey = "keepOutput";
    static constexpr const char* kPreferredOutputUIDKey = "preferredOutputUID";
    static constexpr double kRefreshInterval = 2.0;
    static constexpr double kRestoreWindowSeconds = 20.0;

    // Constructs the controller and runs its start-up sequence.
    static std::shared_ptr<AudioController> create(const ControllerPorts& ports);
    ~AudioController();

    AudioController(const AudioController&) = delete;
    AudioController& operator=(const AudioController&) = delete;

    // Observers are called before every change of an observable property. They must not call back into
    // the controller synchronously: re-read it in a later turn of the main loop.
    ObserverID addObserver(Observer observer);
    void removeObserver(ObserverID id);

    // Observable properties.
    const std::vector<OutputDevice>& devices() const { return devices_; }
    const std::optional<std::string>& defaultOutputUID() const { return defaultOutputUID_; }
    const std::vector<AudioApp>& apps() const { return apps_; }
    const SettingsMap& settings() const { return settings_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    bool keepOutput() const { return keepOutput_; }
    const std::optional<std::string>& preferredOutputUID() const { return preferredOutputUID_; }

    // Whether per-app control exists on this system.
    bool perAppSupported() const;

    // The setting an app reads: its entry, or the default record.
    AppSetting setting(const std::string& appID) const;

    void refresh();
    void update(const AudioApp& app, const Mutation& mutate);
    void resetApps();

    void setKeepOutput(bool value);
    void setPreferredOutputUID(std::optional<std::string> value);
    void selectSystemOutput(const std::string& uid);

    // Whether the utility starts at login: every read asks the system.
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);
    // The login item may have changed outside the utility: wakes the observers when it reads otherwise than at
    // the last such check. Runs whenever the login-item service reports a change.
    void refreshLaunchAtLogin();

    // The live routes by app key (read-only; for views of the route state and tests).
    const std::map<std::string, std::unique_ptr<AppTap>>& routes() const { return taps_; }

private:
    explicit AudioController(const ControllerPorts& ports);
    void start();

    void notify();
    // Compare, then notify and assign: an unchanged value wakes nobody.
    template <class T>
    void assign(T& field, T value) {
        if (field == value) return;
        notify();
        field = std::move(value);
    }
    void setSettings(SettingsMap value) { assign(settings_, std::move(value)); }
    void setLastError(std::optional<std::string> value) { assign(lastError_, std::move(value)); }

    // Posts work to the main queue, holding the controller weakly.
    std::function<void()> handler(void (AudioController::*work)());

    void reconcile();
    // A fresh enumeration of the output devices; notes when one listed at the last device-list notification is
    // missing from it.
    std::vector<OutputDevice> listOutputDevices();
    std::optional<std::string> currentDefaultUID();
    // Keeping is on and the kept device is listed, but it is not the default: a restore would write.
    bool keptOutputDisplaced(const std::vector<OutputDevice>& listed);
    void restorePreferredOutput();
    void defaultOutputChanged();
    void deviceListChanged();
    void beginRestoreWindow();
    void openRestoreWindow();
    void writeSettings();
    // The login-item service, or the launch agent on systems older than it.
    LoginItemService& loginItem() const;

    ControllerPorts ports_;
    PreferenceStore& defaults_;

    std::vector<OutputDevice> devices_;
    std::optional<std::string> defaultOutputUID_;
    std::vector<AudioApp> apps_;
    SettingsMap settings_;
    std::optional<std::string> lastError_;
    bool keepOutput_ = true;
    std::optional<std::string> preferredOutputUID_;
    bool launchAtLoginSeen_ = false;  // the login item at the last check: observers hear only of a change

    std::map<std::string, std::unique_ptr<AppTap>> taps_;
    std::set<std::string> seenPlaying_;
    WallTime restoreUntil_ = WallTime::min();
    std::vector<OutputDevice> listedAtLastDeviceNotification_;  // as the last device-list notification found them
    bool listedDeviceWentAway_ = false;  // one of those was missing from a read since
    std::unique_ptr<RepeatingTimer> timer_;

    mutable std::optional<bool> perAppSupported_;
    std::map<ObserverID, Observer> observers_;
    ObserverID nextObserverID_ = 1;
};

}  // namespace quavella
