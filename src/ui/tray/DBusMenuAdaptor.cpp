/*
 * Turns D-Bus calls on the tray menu into calls on the exporter that owns the adaptor, and the
 * exporter's layoutUpdated into the bus signal LayoutUpdated. The slots keep no state: their
 * answers come from the exporter's copy of the menu. An id missing there becomes an error reply
 * sent by hand, while the group calls skip or list such ids. Just the two AboutToShow slots have
 * that copy taken anew.
 */
#include "ui/tray/DBusMenuAdaptor.h"

#include "ui/tray/DBusMenuExporter.h"

#include <QDBusMetaType>
#include <QGuiApplication>

namespace quavella {

// The static's initializer runs once per process, so every new exporter may call this.
void DBusMenuAdaptor::registerTypes() {
    // By name too: QtDBus looks a slot's types up by the names moc records.
    static const bool registered = [] {
        qRegisterMetaType<DBusMenuLayoutItem>();
        qRegisterMetaType<QList<DBusMenuItem>>();
        qRegisterMetaType<QList<DBusMenuEvent>>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<QList<DBusMenuItem>>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<QList<DBusMenuEvent>>();
        return true;
    }();
    (void)registered;
}

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuExporter* exporter) : QDBusAbstractAdaptor(exporter), exporter_(*exporter) {
    connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
}

QString DBusMenuAdaptor::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

// The slot still runs to its end after this, but its results are dropped, so callers may return
// anything.
void DBusMenuAdaptor::fail(const QDBusMessage& call, const QString& text) {
    call.setDelayedReply(true);  // no reply of QtDBus's own with the slot's results
    exporter_.bus().send(call.createErrorReply(QDBusError::InvalidArgs, text));
}

void DBusMenuAdaptor::unknownItem(const QDBusMessage& call, int id) {
    fail(call, QStringLiteral("No menu item has the id %1").arg(id));
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                const QDBusMessage& message, DBusMenuLayoutItem& layout) {
    if (std::optional<DBusMenuLayoutItem> found = exporter_.layout(parentId, recursionDepth, propertyNames)) {
        layout = std::move(*found);
    } else {
        unknownItem(message, parentId);
    }
    // No new entries are taken since the layout was read, so this revision belongs to it.
    return exporter_.revision();
}

QList<DBusMenuItem> DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    return exporter_.groupProperties(ids, propertyNames);
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name, const QDBusMessage& message) {
    std::optional<QVariant> value = exporter_.property(id, name);
    if (!value) {
        unknownItem(message, id);
        return {};
    }
    // A property at its default has no value of its own; the variant must still carry a type.
    return QDBusVariant(value->isValid() ? *value : QVariant(QString()));
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint, const QDBusMessage& message) {
    if (!exporter_.event(id, eventId)) unknownItem(message, id);
}

QList<int> DBusMenuAdaptor::EventGroup(const QList<DBusMenuEvent>& events, const QDBusMessage& message) {
    QList<int> errors;
    for (const DBusMenuEvent& event : events) {
        if (!exporter_.event(event.id, event.eventID)) errors.append(event.id);
    }
    // A partly failed group still succeeds: with id 3 known and 99 not, the reply is [99]; with 99
    // alone it is an error.
    if (!events.isEmpty() && errors.size() == events.size()) {
        fail(message, QStringLiteral("None of the menu items exists"));
    }
    return errors;
}

bool DBusMenuAdaptor::AboutToShow(int id, const QDBusMessage& message) {
    // Depth 0 makes this an existence check that builds no children.
    if (id != DBusMenuExporter::kRootID && !exporter_.layout(id, 0, {})) {
        unknownItem(message, id);
        return false;
    }
    // The whole menu is one layout: any change anywhere is a new revision.
    return exporter_.refresh();
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    QList<int> known;
    for (int id : ids) {
        if (id == DBusMenuExporter::kRootID || exporter_.layout(id, 0, {})) {
            known.append(id);
        } else {
            idErrors.append(id);
        }
    }
    // One refresh serves the whole group. For ids 5 and 99, with 99 unknown, a changed menu
    // returns [5] and an unchanged one an empty list; 99 is in idErrors either way.
    if (known.isEmpty() || !exporter_.refresh()) return {};
    return known;
}

}  // namespace quavella
