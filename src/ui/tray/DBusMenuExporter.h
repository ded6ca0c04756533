#pragma once
// The tray menu (TrayMenu) exported over D-Bus with the com.canonical.dbusmenu interface, which
// StatusNotifier hosts read to show an item's menu themselves. The exported layout is a copy of the
// menu's entries; refresh() takes them again and, when they changed, gives the layout a new revision
// and tells the hosts. A "clicked" event carries the entry out through the menu, by its id.

#include "ui/tray/DBusMenuItem.h"
#include "ui/tray/DBusMenuLayoutItem.h"
#include "ui/tray/TrayMenuEntry.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <optional>
#include <vector>

namespace quavella {

class TrayMenu;

class DBusMenuExporter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPath = "/MenuBar";
    static constexpr int kRootID = 0;

    // Exports the menu at kPath on the bus, when the bus is connected, until destroyed.
    DBusMenuExporter(TrayMenu& menu, QDBusConnection bus, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    bool exported() const { return exported_; }
    const QDBusConnection& bus() const { return bus_; }
    uint revision() const { return revision_; }

    // Takes the menu's entries as they are now; returns whether they differ from those exported.
    bool refresh();

    // The layout from the item (kRootID: the whole menu) down to the given depth (-1: all the way),
    // with the named properties (none named: every property). Empty when no item has that id.
    std::optional<DBusMenuLayoutItem> layout(int parentID, int depth, const QStringList& names) const;
    // The named properties of each item that exists.
    QList<DBusMenuItem> groupProperties(const QList<int>& ids, const QStringList& names) const;
    // One property; none when the item does not exist. A property at its default value is an empty
    // variant.
    std::optional<QVariant> property(int id, const QString& name) const;
    // An event from the host; "clicked" carries the entry out in a later turn, after the reply has gone.
    // False when no item has that id.
    bool event(int id, const QString& eventID);

signals:
    void layoutUpdated(uint revision, int parentID);

private:
    const TrayMenuEntry* find(int id) const;
    DBusMenuLayoutItem node(const TrayMenuEntry& entry, int depth, const QStringList& names) const;

    TrayMenu& menu_;
    QDBusConnection bus_;
    bool exported_ = false;
    std::vector<TrayMenuEntry> entries_;
    uint revision_ = 1;
};

}  // namespace quavella
