#pragma once
// Wake, session and screen events from systemd-logind on the system bus:
//   PrepareForSleep(false) of the manager          -> woke
//   the session's Active property becoming true     -> sessionBecameActive
//   the session's IdleHint property becoming false  -> screensWoke
// Silent when the bus or logind cannot be reached.

#include "model/SystemEvents.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <optional>
#include <vector>

namespace quavella {

class LogindSystemEvents final : public QObject, public SystemEvents {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.login1";

    // The connection is the system bus in the utility; tests hand in a bus of their own.
    explicit LogindSystemEvents(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    void observe(SystemEvent event, std::function<void()> handler) override;

    // The object path of the watched session, empty while unknown.
    const QString& sessionPath() const { return sessionPath_; }

private slots:
    void prepareForSleep(bool start);
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void findSession();
    void watchSession(const QString& path);
    void readProperty(const QString& name, bool changed);
    void takeProperty(const QString& name, bool value, bool changed);
    void send(SystemEvent event);

    QDBusConnection bus_;
    QString sessionPath_;
    std::optional<bool> active_;
    std::optional<bool> idle_;
    std::map<SystemEvent, std::vector<std::function<void()>>> handlers_;
};

}  // namespace quavella
