#pragma once
// One entry of the tray icon's menu, as plain values: what a menu of any toolkit, or one exported over
// D-Bus, needs to show it. Ids are stable for the life of the menu and never reused.

#include <QString>

#include <vector>

namespace quavella {

struct TrayMenuEntry {
    enum class Kind { action, submenu, separator };

    int id = 0;
    Kind kind = Kind::action;
    QString label;  // plain text, no mnemonic markers
    bool enabled = true;
    bool radio = false;    // one of a set of choices; checked marks the current one
    bool checked = false;
    std::vector<TrayMenuEntry> children;  // of a submenu

    bool operator==(const TrayMenuEntry&) const = default;
};

}  // namespace quavella
