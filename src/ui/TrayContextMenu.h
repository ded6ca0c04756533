#pragma once
// The tray icon's right-click menu: a QMenu that shows a TrayMenu, filled afresh from it each time it
// opens, and hands every choice back to it by id. On Wayland, where a menu needs a parent window to be
// placed, it can also open on its own as a small floating window that the compositor places.

#include "ui/TrayMenuEntry.h"

#include <QMenu>

#include <vector>

namespace quavella {

class TrayMenu;

class TrayContextMenu : public QMenu {
    Q_OBJECT
public:
    explicit TrayContextMenu(TrayMenu& model, QWidget* parent = nullptr);

    // Takes the model's current entries; rebuilds the actions only when they differ from those shown.
    void refresh();
    // Opens as a frameless window of fixed size (compositors float those), and closes when it loses
    // the keyboard focus, as a menu under the pointer closes on an outside click.
    void showFloating();

private:
    void focusMoved();
    void fill(QMenu* menu, const std::vector<TrayMenuEntry>& entries);

    TrayMenu& model_;
    std::vector<TrayMenuEntry> shown_;
    bool floating_ = false;
};

}  // namespace quavella
