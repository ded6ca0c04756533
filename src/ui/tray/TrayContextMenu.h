#pragma once
// The tray icon's right-click menu: a QMenu that shows a TrayMenu, filled afresh from it each time it
// opens, and hands every choice back to it by id. On Wayland, where a menu needs a parent window to be
// placed, it can also open on its own as a small floating window that the compositor places.

#include "ui/tray/TrayMenuEntry.h"

#include <QMenu>

#include <vector>

namespace quavella {

class TrayMenu;

class TrayContextMenu : public QMenu {
    Q_OBJECT
public:
    explicit TrayContextMenu(TrayMenu& model, QWidget* parent = nullptr);

    // Room the menu has, such as the screen's width less its margins: longer labels are cut in the
    // middle so that the menu (and its submenu) fits. Takes effect at the next refresh.
    void fitWithin(int width);
    // Takes the model's current entries; rebuilds the actions only when they differ from those shown.
    void refresh();
    // Opens as a frameless window of fixed size (compositors float those), and closes when it loses
    // the keyboard focus, as a menu under the pointer closes on an outside click.
    void showFloating();

private:
    void focusMoved();
    void fill(QMenu* menu, const std::vector<TrayMenuEntry>& entries);
    // The entry's label as shown: cut to the room, with no keyboard mnemonic.
    QString label(const QString& text) const;

    // What a menu entry needs beside its label (check mark, submenu arrow, padding), and the least room
    // a label keeps.
    static constexpr int kChrome = 96;
    static constexpr int kShortestLabel = 120;

    TrayMenu& model_;
    std::vector<TrayMenuEntry> shown_;
    bool floating_ = false;
    int labelWidth_ = 0;  // 0: labels whole
};

}  // namespace quavella
