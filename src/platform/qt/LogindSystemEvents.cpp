/*
 * Turns D-Bus signals from logind into calls of the registered handlers. The constructor
 * subscribes to the sleep signal and asks for this process's session; the reply leads to
 * watchSession, which subscribes to property changes and reads the starting values. Signals and
 * replies meet in takeProperty, which compares them with the stored state and sends an event only
 * on a transition. Replies arrive through the Qt event loop, so handlers can be registered after
 * construction.
 */
#include "platform/qt/LogindSystemEvents.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

namespace quavella {

namespace {
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
}  // namespace

LogindSystemEvents::LogindSystemEvents(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // SLOT matches by signature text at run time, so renaming the slot or changing its parameter
    // breaks the connection without a compile error.
    bus_.connect(QString::fromLatin1(kService), kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"),
                 this, SLOT(prepareForSleep(bool)));
    findSession();
}

void LogindSystemEvents::observe(SystemEvent event, std::function<void()> handler) {
    handlers_[event].push_back(std::move(handler));
}

void LogindSystemEvents::send(SystemEvent event) {
    auto it = handlers_.find(event);
    if (it == handlers_.end()) return;
    for (const auto& handler : it->second) handler();
}

void LogindSystemEvents::findSession() {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), kManagerPath, kManagerInterface,
                                                       QStringLiteral("GetSessionByPID"));
    // logind declares this argument as an unsigned 32-bit integer, and D-Bus matches calls by
    // type, so the cast matters.
    call << static_cast<uint>(getpid());
    // Parented to this object, so a watcher still pending is destroyed with it and its callback
    // cannot run on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isValid()) {
            watchSession(reply.value().path());
            return;
        }
        // Started outside a session (a user service): logind's name for the caller's own session.
        watchSession(QStringLiteral("/org/freedesktop/login1/session/auto"));
    });
}

void LogindSystemEvents::watchSession(const QString& path) {
    sessionPath_ = path;
    // Subscribed before the reads below, so a change in between is still reported.
    bus_.connect(QString::fromLatin1(kService), path, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                 SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    readProperty(QStringLiteral("Active"), false);
    readProperty(QStringLiteral("IdleHint"), false);
}

void LogindSystemEvents::readProperty(const QString& name, bool changed) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), sessionPath_, kPropertiesInterface, "Get");
    call << kSessionInterface << name;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name, changed](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isValid()) takeProperty(name, reply.value().variant().toBool(), changed);
    });
}

void LogindSystemEvents::prepareForSleep(bool start) {
    if (!start) send(SystemEvent::woke);
}

void LogindSystemEvents::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                  const QStringList& invalidated) {
    if (interface != kSessionInterface) return;
    for (const QString& name : {QStringLiteral("Active"), QStringLiteral("IdleHint")}) {
        // An invalidated property is announced without its value, which then has to be fetched;
        // true marks the answer as a change.
        if (changed.contains(name)) takeProperty(name, changed.value(name).toBool(), true);
        else if (invalidated.contains(name)) readProperty(name, true);
    }
}

void LogindSystemEvents::takeProperty(const QString& name, bool value, bool changed) {
    // The value read at start only sets the starting point; events are the changes reported after it.
    if (name == QLatin1String("Active")) {
        // An unknown state also differs from true, so a reported change to true sends the event
        // even if the first read has not answered; a repeated true sends nothing.
        const bool became = changed && value && active_ != true;
        active_ = value;
        if (became) send(SystemEvent::sessionBecameActive);
    } else if (name == QLatin1String("IdleHint")) {
        // The mirror case: leaving idle counts, and with idle_ still empty a reported false counts
        // too.
        const bool woke = changed && !value && idle_ != false;
        idle_ = value;
        if (woke) send(SystemEvent::screensWoke);
    }
}

}  // namespace quavella
