/*
 * Builds the tray menu's entries from the audio controller's current devices and carries out the
 * entry chosen by id. entries() gives each device a number through deviceID(), and activate()
 * looks that number up again, so an id means something only after entries() has listed its device.
 */
#include "ui/tray/TrayMenu.h"

namespace quavella {

namespace {

TrayMenuEntry entry(int id, TrayMenuEntry::Kind kind, QString label = {}, bool enabled = true) {
    TrayMenuEntry e;
    e.id = id;
    e.kind = kind;
    e.label = std::move(label);
    e.enabled = enabled;
    return e;
}

TrayMenuEntry choice(int id, QString label, bool checked) {
    TrayMenuEntry e = entry(id, TrayMenuEntry::Kind::action, std::move(label));
    e.radio = true;
    e.checked = checked;
    return e;
}

}  // namespace

TrayMenu::TrayMenu(std::shared_ptr<AudioController> audio, std::function<void()> open, std::function<void()> quit)
    : audio_(std::move(audio)), open_(std::move(open)), quit_(std::move(quit)) {}

int TrayMenu::deviceID(const std::string& uid) {
    // A known uid keeps its number and a new one takes the next, so a device that leaves and
    // returns has the same id as before.
    auto [it, added] = deviceIDs_.try_emplace(uid, nextDeviceID_);
    if (added) ++nextDeviceID_;
    return it->second;
}

std::vector<TrayMenuEntry> TrayMenu::entries() {
    using Kind = TrayMenuEntry::Kind;
    TrayMenuEntry output = entry(kOutput, Kind::submenu, tr("System output"));
    const auto& current = audio_->defaultOutputUID();
    for (const OutputDevice& device : audio_->devices()) {
        // Compared by uid, so of two devices with the same name only the default is checked.
        // Without a default, none is, and the label stays "System output".
        const bool chosen = current && *current == device.uid;
        if (chosen) output.label = tr("System output: %1").arg(QString::fromStdString(device.name));
        output.children.push_back(choice(deviceID(device.uid), QString::fromStdString(device.name), chosen));
    }
    if (output.children.empty()) output.children.push_back(entry(kNoDevices, Kind::action, tr("No output devices"), false));

    return {
        //: Opens the panel.
        entry(kOpen, Kind::action, tr("Open")),
        entry(kSeparatorAfterOpen, Kind::separator),
        output,
        entry(kSeparatorBeforeQuit, Kind::separator),
        entry(kQuit, Kind::action, tr("Quit")),
    };
}

bool TrayMenu::activate(int id) {
    if (id == kOpen) {
        // An empty callback is skipped, but the id still counts as handled.
        if (open_) open_();
        return true;
    }
    if (id == kQuit) {
        if (quit_) quit_();
        return true;
    }
    // Only devices present now are searched: the id of one that has gone since the menu was built
    // gives false and selects nothing.
    for (const OutputDevice& device : audio_->devices()) {
        auto it = deviceIDs_.find(device.uid);
        if (it != deviceIDs_.end() && it->second == id) {
            audio_->selectSystemOutput(device.uid);
            return true;
        }
    }
    return false;
}

}  // namespace quavella
