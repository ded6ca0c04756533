#pragma once
// Keeps a StatusNotifierItem registered with whatever StatusNotifierWatcher the session has: it follows
// the watcher's name (a watcher that starts late, goes away or restarts), registers the item with each
// new one, and knows whether a host shows the watcher's items. Every call to the watcher is
// asynchronous, so a watcher that hangs delays the icon but never the caller.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include <optional>

namespace quavella {

class StatusNotifierRegistration : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    static constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

    StatusNotifierRegistration(QDBusConnection bus, QString itemService, QObject* parent = nullptr);

    // Asks for the watcher's current owner; from then on follows it.
    void start();

    // Whether the session's bus has told who owns the watcher name (or that nobody does), or has no
    // bus at all: until then nothing is known either way.
    bool settled() const { return settled_; }
    bool watcherPresent() const { return !owner_.isEmpty(); }
    // The watcher has the item and a host shows it.
    bool shown() const;

signals:
    void changed();

private slots:
    void itemRegistered(const QString& item, const QDBusMessage& message);
    void itemUnregistered(const QString& item, const QDBusMessage& message);
    void hostRegistered(const QDBusMessage& message);
    void hostUnregistered(const QDBusMessage& message);

private:
    void follow(const QString& owner);
    void registerItem();
    void readHost();
    bool isOurs(const QString& item) const;
    bool fromWatcher(const QDBusMessage& message) const;
    // Runs the change and tells observers when what is known changed.
    template <typename Change>
    void update(Change&& change);

    QDBusConnection bus_;
    QString item_;
    QDBusServiceWatcher watcher_;
    bool settled_ = false;
    QString owner_;     // unique name of the current watcher; empty while there is none
    unsigned generation_ = 0;  // one per watcher followed: replies to an earlier one are dropped
    bool registered_ = false;
    std::optional<bool> hostPresent_;  // unknown until the watcher answers
};

}  // namespace quavella
