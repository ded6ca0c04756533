#pragma once
// The tray icon's menu: "Open", the current system output as a submenu of the output devices, "Quit".
// It produces its entries from the controller whenever asked and carries out the one chosen by id, so
// that any presentation (a QMenu, an exported menu) stays a thin view of it.

#include "model/AudioController.h"
#include "ui/tray/TrayMenuEntry.h"

#include <QCoreApplication>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quavella {

class TrayMenu {
    Q_DECLARE_TR_FUNCTIONS(TrayMenu)
public:
    static constexpr int kOpen = 1;
    static constexpr int kOutput = 2;
    static constexpr int kQuit = 3;
    static constexpr int kNoDevices = 4;
    static constexpr int kSeparatorAfterOpen = 5;
    static constexpr int kSeparatorBeforeQuit = 6;
    // Devices get ids from here on, one per device UID, in the order they are first seen.
    static constexpr int kFirstDevice = 100;

    TrayMenu(std::shared_ptr<AudioController> audio, std::function<void()> open, std::function<void()> quit);

    // The entries as the controller stands now.
    std::vector<TrayMenuEntry> entries();
    // Carries out the entry; false when the id names no entry that can be chosen now (a device that
    // has gone since the menu was shown, a separator, a submenu).
    bool activate(int id);

private:
    int deviceID(const std::string& uid);

    std::shared_ptr<AudioController> audio_;
    std::function<void()> open_;
    std::function<void()> quit_;
    std::map<std::string, int> deviceIDs_;
    int nextDeviceID_ = kFirstDevice;
};

}  // namespace quavella
