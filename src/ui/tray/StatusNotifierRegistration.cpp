/*
 * Tracks who owns the watcher's bus name and what that owner has said about our item and its
 * hosts. News comes as replies to asynchronous calls, which count only while generation_ is
 * unchanged, and as bus signals, which count only from owner_. A new owner goes through follow(),
 * which forgets the old state before it registers the item and asks about a host. State changes
 * run inside update(), so observers hear of them in one place. start() has to be called to learn
 * of a watcher that is already there, because the service watcher reports changes only.
 */
#include "ui/tray/StatusNotifierRegistration.h"

#include "audio/Log.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <functional>

namespace quavella {

namespace {

// A call left unanswered for 25 seconds finishes as an error, so its handler still runs.
constexpr int kCallTimeoutMs = 25'000;

// Calls asynchronously; the handler gets the finished call, unless the registration has moved on to
// another watcher (or ended) by then.
void callAsync(QObject* context, const QDBusConnection& bus, const QDBusMessage& call,
               std::function<void(const QDBusPendingCall&)> handler) {
    // The registration is both parent and connection context: once it is destroyed, no handler can
    // run on it.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, context,
                     [pending, handler = std::move(handler)] {
                         // Deletion is deferred because the handler still reads the finished call
                         // on the next line.
                         pending->deleteLater();
                         handler(*pending);
                     });
}

}  // namespace

StatusNotifierRegistration::StatusNotifierRegistration(QDBusConnection bus, QString itemService, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      item_(std::move(itemService)),
      watcher_(QLatin1String(kWatcherService), bus_, QDBusServiceWatcher::WatchForOwnerChange) {
    // The third argument is the new owner, empty when the name was given up.
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { follow(owner); });
    // The watcher's signals from whoever sends them: only the current owner's count. Naming the service
    // here would make the bus library look its owner up, and wait for the answer.
    const QString path = QLatin1String(kWatcherPath);
    const QString interface = QLatin1String(kWatcherInterface);
    // These slots are found by their text at run time, so a renamed slot still compiles but no
    // longer connects. The trailing QDBusMessage carries the sender, which fromWatcher() checks.
    bus_.connect({}, path, interface, QStringLiteral("StatusNotifierItemRegistered"), this,
                 SLOT(itemRegistered(QString, QDBusMessage)));
    bus_.connect({}, path, interface, QStringLiteral("StatusNotifierItemUnregistered"), this,
                 SLOT(itemUnregistered(QString, QDBusMessage)));
    bus_.connect({}, path, interface, QStringLiteral("StatusNotifierHostRegistered"), this,
                 SLOT(hostRegistered(QDBusMessage)));
    bus_.connect({}, path, interface, QStringLiteral("StatusNotifierHostUnregistered"), this,
                 SLOT(hostUnregistered(QDBusMessage)));
}

// Compares what observers can see before and after the change. If registered_ turns true while
// hostPresent_ is still unknown, shown() stays false and nothing is emitted; the host's later
// answer then emits changed() once.
template <typename Change>
void StatusNotifierRegistration::update(Change&& change) {
    const bool settledBefore = settled_;
    const bool presentBefore = watcherPresent();
    const bool shownBefore = shown();
    change();
    if (settled_ != settledBefore || watcherPresent() != presentBefore || shown() != shownBefore) emit changed();
}

bool StatusNotifierRegistration::shown() const {
    // A host not yet known about counts as absent.
    return watcherPresent() && registered_ && hostPresent_.value_or(false);
}

void StatusNotifierRegistration::start() {
    if (!bus_.isConnected()) {
        // Without a bus no answer will ever come, so the question is settled at once, with no
        // watcher.
        update([this] { settled_ = true; });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << QLatin1String(kWatcherService);
    callAsync(this, bus_, call, [this](const QDBusPendingCall& call) {
        if (settled_) return;  // the owner changed meanwhile, and that news is newer
        QDBusPendingReply<QString> reply = call;
        // The bus answers with an error when nobody owns the name; that becomes an empty owner.
        follow(reply.isValid() ? reply.value() : QString());
    });
}

void StatusNotifierRegistration::follow(const QString& owner) {
    // The first answer passes even if it is empty like owner_, because settled_ must still turn
    // true.
    if (settled_ && owner == owner_) return;
    update([&] {
        settled_ = true;
        owner_ = owner;
        // Raised before the new calls go out, since they capture it: a reply sent for generation 1
        // is dropped once generation 2 has begun.
        ++generation_;
        registered_ = false;
        hostPresent_.reset();
    });
    if (owner_.isEmpty()) return;
    Log::info("A StatusNotifier watcher is on the session bus; registering the tray icon with it");
    // The two replies may come in either order; each sets its own field, and shown() needs both.
    registerItem();
    readHost();
}

void StatusNotifierRegistration::registerItem() {
    // Addressed to the unique name, not the well-known one, so the call cannot reach a successor
    // that has not been followed yet.
    QDBusMessage call = QDBusMessage::createMethodCall(owner_, QLatin1String(kWatcherPath),
                                                       QLatin1String(kWatcherInterface),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << item_;
    callAsync(this, bus_, call, [this, generation = generation_](const QDBusPendingCall& call) {
        if (generation != generation_) return;
        if (call.isError()) {
            // A watcher that hangs may still take the item later: its signal then says so.
            Log::warning("The StatusNotifier watcher did not register the tray icon: " +
                         call.error().message().toStdString());
            return;
        }
        // The watcher's signal may have set this already; update() then finds no difference and
        // stays silent.
        update([this] { registered_ = true; });
    });
}

void StatusNotifierRegistration::readHost() {
    QDBusMessage call = QDBusMessage::createMethodCall(owner_, QLatin1String(kWatcherPath),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QLatin1String(kWatcherInterface) << QStringLiteral("IsStatusNotifierHostRegistered");
    callAsync(this, bus_, call, [this, generation = generation_](const QDBusPendingCall& call) {
        if (generation != generation_) return;
        QDBusPendingReply<QDBusVariant> reply = call;
        // A watcher that cannot say is taken at its word that it serves a host.
        update([&] { hostPresent_ = reply.isValid() ? reply.value().variant().toBool() : true; });
    });
}

bool StatusNotifierRegistration::isOurs(const QString& item) const {
    // Watchers name an item by the name it registered, or by its connection, either with its path.
    for (const QString& name : {item_, bus_.baseService()}) {
        // The slash keeps ":1.4" from matching ":1.42", while ":1.4/StatusNotifierItem" still
        // counts as ours.
        if (item == name || item.startsWith(name + QLatin1Char('/'))) return true;
    }
    return false;
}

bool StatusNotifierRegistration::fromWatcher(const QDBusMessage& message) const {
    // The sender of a signal is given as a unique name, which is why owner_ holds one too. With no
    // watcher, nothing matches.
    return !owner_.isEmpty() && message.service() == owner_;
}

void StatusNotifierRegistration::itemRegistered(const QString& item, const QDBusMessage& message) {
    if (fromWatcher(message) && isOurs(item)) update([this] { registered_ = true; });
}

void StatusNotifierRegistration::itemUnregistered(const QString& item, const QDBusMessage& message) {
    if (fromWatcher(message) && isOurs(item)) update([this] { registered_ = false; });
}

void StatusNotifierRegistration::hostRegistered(const QDBusMessage& message) {
    if (fromWatcher(message)) update([this] { hostPresent_ = true; });
}

void StatusNotifierRegistration::hostUnregistered(const QDBusMessage& message) {
    // Another host may remain, so the watcher is asked again instead of assuming none; the old
    // value stands until it answers.
    if (fromWatcher(message)) readHost();
}

}  // namespace quavella
