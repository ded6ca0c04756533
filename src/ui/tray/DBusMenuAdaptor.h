#pragma once
// The com.canonical.dbusmenu interface of a DBusMenuExporter: what StatusNotifier hosts (Plasma, the
// AppIndicator extension, panels built on libdbusmenu) call to read and use the tray menu.

#include "ui/tray/DBusMenuEvent.h"
#include "ui/tray/DBusMenuItem.h"
#include "ui/tray/DBusMenuLayoutItem.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QStringList>

namespace quavella {

class DBusMenuExporter;

class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    // The marshalling of the interface's structures; before the first export.
    static void registerTypes();

    explicit DBusMenuAdaptor(DBusMenuExporter* exporter);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The types are spelt out in full: QtDBus finds a slot's types by the names moc records. The message,
    // after the arguments and before the results, is the call itself, for answering it with an error.
public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, const QDBusMessage& message,
                   quavella::DBusMenuLayoutItem& layout);
    QList<quavella::DBusMenuItem> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name, const QDBusMessage& message);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp, const QDBusMessage& message);
    QList<int> EventGroup(const QList<quavella::DBusMenuEvent>& events, const QDBusMessage& message);
    bool AboutToShow(int id, const QDBusMessage& message);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    void LayoutUpdated(uint revision, int parent);

private:
    // Answers the call with an error instead of its results.
    void fail(const QDBusMessage& call, const QString& text);
    void unknownItem(const QDBusMessage& call, int id);

    DBusMenuExporter& exporter_;
};

}  // namespace quavella
