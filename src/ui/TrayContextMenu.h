#pragma once
// The tray icon's right-click menu: a QMenu that shows a TrayMenu, filled afresh from it each time it
// opens, and hands every choice back to it by id.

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

private:
    void fill(QMenu* menu, const std::vector<TrayMenuEntry>& entries);

    TrayMenu& model_;
    std::vector<TrayMenuEntry> shown_;
};

}  // namespace quavella
