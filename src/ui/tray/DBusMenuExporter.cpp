/*
 * Serves the tray menu to D-Bus hosts from entries_, a copy of the menu's entries, so that what a
 * host reads changes only in refresh(), together with the revision. Queries for a layout, a group
 * or a single property all go through layout(), which turns entries into nodes. Clicks go the
 * other way, to the menu itself, by id.
 */
#include "ui/tray/DBusMenuExporter.h"

#include "ui/tray/DBusMenuAdaptor.h"
#include "ui/tray/TrayMenu.h"

#include <QTimer>

namespace quavella {

namespace {

// The properties of an entry that differ from dbusmenu's defaults (those are not sent).
QVariantMap entryProperties(const TrayMenuEntry& entry) {
    QVariantMap properties;
    if (entry.kind == TrayMenuEntry::Kind::separator) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    // An underscore marks the access key there; the labels have none, so a literal one is doubled.
    QString label = entry.label;
    // "mic_in" goes out as "mic__in" and is shown with one underscore.
    properties.insert(QStringLiteral("label"), label.replace(QLatin1Char('_'), QLatin1String("__")));
    if (!entry.enabled) properties.insert(QStringLiteral("enabled"), false);
    if (entry.radio) {
        properties.insert(QStringLiteral("toggle-type"), QStringLiteral("radio"));
        // Sent for 0 as well, because dbusmenu's default is -1, neither on nor off.
        properties.insert(QStringLiteral("toggle-state"), entry.checked ? 1 : 0);
    }
    if (entry.kind == TrayMenuEntry::Kind::submenu) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    return properties;
}

QVariantMap only(QVariantMap properties, const QStringList& names) {
    if (names.isEmpty()) return properties;
    for (auto it = properties.begin(); it != properties.end();) {
        // erase() already returns the next position, so the loop header must not advance.
        it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    }
    return properties;
}

// Searches depth first, a parent before its children. The pointer leads into the given entries and
// is valid only until they are replaced.
const TrayMenuEntry* findIn(const std::vector<TrayMenuEntry>& entries, int id) {
    for (const TrayMenuEntry& entry : entries) {
        if (entry.id == id) return &entry;
        if (const TrayMenuEntry* found = findIn(entry.children, id)) return found;
    }
    return nullptr;
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(TrayMenu& menu, QDBusConnection bus, QObject* parent)
    : QObject(parent), menu_(menu), bus_(std::move(bus)), entries_(menu_.entries()) {
    // The types must be known and the adaptor must exist as a child before ExportAdaptors puts the
    // object on the bus.
    DBusMenuAdaptor::registerTypes();
    new DBusMenuAdaptor(this);
    exported_ = bus_.isConnected() && bus_.registerObject(QLatin1String(kPath), this, QDBusConnection::ExportAdaptors);
}

DBusMenuExporter::~DBusMenuExporter() {
    // Without an export of its own, the path may belong to another object and is left alone.
    if (exported_) bus_.unregisterObject(QLatin1String(kPath));
}

bool DBusMenuExporter::refresh() {
    std::vector<TrayMenuEntry> entries = menu_.entries();
    if (entries == entries_) return false;
    // The new entries and revision are in place before the signal, so a slot that reads back at
    // once gets them.
    entries_ = std::move(entries);
    ++revision_;
    emit layoutUpdated(revision_, kRootID);
    return true;
}

const TrayMenuEntry* DBusMenuExporter::find(int id) const { return findIn(entries_, id); }

DBusMenuLayoutItem DBusMenuExporter::node(const TrayMenuEntry& entry, int depth, const QStringList& names) const {
    DBusMenuLayoutItem item{entry.id, only(entryProperties(entry), names), {}};
    if (depth != 0) {
        // Depth 1 gives the children without theirs. From -1 the count runs on to -2, -3 and never
        // meets 0, so the whole tree is built.
        for (const TrayMenuEntry& child : entry.children) item.children.append(node(child, depth - 1, names));
    }
    return item;
}

std::optional<DBusMenuLayoutItem> DBusMenuExporter::layout(int parentID, int depth, const QStringList& names) const {
    if (parentID == kRootID) {
        TrayMenuEntry root;
        root.id = kRootID;
        root.kind = TrayMenuEntry::Kind::submenu;
        root.children = entries_;
        DBusMenuLayoutItem item = node(root, depth, names);
        // The made-up root would otherwise carry a label, which entryProperties() gives to
        // anything but a separator.
        item.properties = only({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names);
        return item;
    }
    if (const TrayMenuEntry* entry = find(parentID)) return node(*entry, depth, names);
    return std::nullopt;
}

QList<DBusMenuItem> DBusMenuExporter::groupProperties(const QList<int>& ids, const QStringList& names) const {
    QList<DBusMenuItem> items;
    for (int id : ids) {
        // Unknown ids are left out, so the reply can be shorter than the request.
        if (std::optional<DBusMenuLayoutItem> item = layout(id, 0, names)) items.append({id, item->properties});
    }
    return items;
}

std::optional<QVariant> DBusMenuExporter::property(int id, const QString& name) const {
    std::optional<DBusMenuLayoutItem> item = layout(id, 0, {name});
    if (!item) return std::nullopt;
    return item->properties.value(name);
}

bool DBusMenuExporter::event(int id, const QString& eventID) {
    if (id != kRootID && !find(id)) return false;
    if (eventID == QLatin1String("clicked")) {
        // The id is captured, not the entry, because a refresh() before the later turn would leave
        // a pointer dangling. With this as context, the call is dropped if the exporter is
        // destroyed first.
        QTimer::singleShot(0, this, [this, id] { menu_.activate(id); });
    }
    return true;
}

}  // namespace quavella
