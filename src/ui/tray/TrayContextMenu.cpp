/*
 * Turns the model's entries into Qt actions and sends a triggered action's id back to the model.
 * refresh() compares the entries with shown_ and rebuilds everything on a difference, with fill()
 * descending into submenus. fitWithin() forces such a rebuild by emptying shown_, so it belongs
 * before the refresh that opens the menu.
 */
#include "ui/tray/TrayContextMenu.h"

#include "ui/tray/TrayMenu.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace quavella {

namespace {

// A device called "Bang & Olufsen" must not turn its "O" into a keyboard mnemonic.
QString plain(QString label) { return label.replace(QLatin1Char('&'), QLatin1String("&&")); }

// Opening a submenu moves the focus for a moment; a loss is real if it lasts.
constexpr int kFocusSettleMs = 100;

}  // namespace

TrayContextMenu::TrayContextMenu(TrayMenu& model, QWidget* parent) : QMenu(parent), model_(model) {
    connect(this, &QMenu::aboutToShow, this, &TrayContextMenu::refresh);
    refresh();
}

void TrayContextMenu::showFloating() {
    // The entries must be current before sizeHint() is read, because the size is then fixed.
    refresh();
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(sizeHint());
    // The menu can open many times, but the focus signal must be connected only once.
    if (!floating_) {
        floating_ = true;
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TrayContextMenu::focusMoved);
    }
    popup(QPoint());
}

void TrayContextMenu::focusMoved() {
    if (!isVisible() || QGuiApplication::focusWindow()) return;
    QTimer::singleShot(kFocusSettleMs, this, [this] {
        // Checked again after the delay: if a submenu has taken the focus by then, focusWindow()
        // is set and the menu stays open.
        if (isVisible() && !QGuiApplication::focusWindow()) close();
    });
}

void TrayContextMenu::fitWithin(int width) {
    // A width of 1900 leaves 1900 - 96 = 1804 for labels; a width of 200 would leave 104, so the
    // minimum of 120 applies.
    const int labels = std::max(kShortestLabel, width - kChrome);
    if (labels == labelWidth_) return;
    labelWidth_ = labels;
    shown_.clear();  // labels are cut afresh at the next refresh
}

QString TrayContextMenu::label(const QString& text) const {
    // Cut before the ampersands are doubled: the width is measured on the text as seen, and no
    // "&&" pair can be split.
    const QString fitted = labelWidth_ > 0 ? fontMetrics().elidedText(text, Qt::ElideMiddle, labelWidth_) : text;
    return plain(fitted);
}

void TrayContextMenu::refresh() {
    std::vector<TrayMenuEntry> entries = model_.entries();
    if (entries == shown_) return;
    shown_ = std::move(entries);
    // clear() deletes the actions; the submenus and choice groups made for them are our children.
    clear();
    // A copy of the list, since deleting a child changes the menu's own.
    const QObjectList made = children();
    for (QObject* child : made) {
        if (qobject_cast<QMenu*>(child) || qobject_cast<QActionGroup*>(child)) delete child;
    }
    fill(this, shown_);
}

void TrayContextMenu::fill(QMenu* menu, const std::vector<TrayMenuEntry>& entries) {
    // One group per menu level, made at its first radio entry, so that checking one choice
    // unchecks its neighbours only.
    QActionGroup* choices = nullptr;
    for (const TrayMenuEntry& entry : entries) {
        switch (entry.kind) {
        case TrayMenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case TrayMenuEntry::Kind::submenu: {
            QMenu* submenu = menu->addMenu(label(entry.label));
            submenu->setEnabled(entry.enabled);
            fill(submenu, entry.children);
            break;
        }
        case TrayMenuEntry::Kind::action: {
            QAction* action = menu->addAction(label(entry.label));
            action->setData(entry.id);
            action->setEnabled(entry.enabled);
            if (entry.radio) {
                if (!choices) choices = new QActionGroup(menu);
                action->setCheckable(true);
                action->setChecked(entry.checked);
                choices->addAction(action);
            }
            // The id is copied because the entry belongs to shown_, which the next refresh
            // replaces.
            const int id = entry.id;
            connect(action, &QAction::triggered, this, [this, id] { model_.activate(id); });
            break;
        }
        }
    }
}

}  // namespace quavella
