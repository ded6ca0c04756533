/*
 * Exposes a StatusNotifierItem to the hosts on the bus. Properties are read straight from the
 * item, so nothing here can go stale, and host calls are emitted as the item's own signals, for
 * others to act on.
 */
#include "ui/tray/StatusNotifierItemAdaptor.h"

#include "ui/tray/StatusNotifierItem.h"

#include <QDBusMetaType>

namespace quavella {

// Needed before the object is exported, as the item's constructor does; the list of pixmaps is a
// type of its own besides the single pixmap.
void StatusNotifierItemAdaptor::registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    (void)registered;
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), item_(*item) {
    // Passes the change on to the hosts; the signal carries no text, so they read the tooltip
    // property again.
    connect(item, &StatusNotifierItem::toolTipChanged, this, &StatusNotifierItemAdaptor::NewToolTip);
}

QString StatusNotifierItemAdaptor::category() const { return item_.category(); }
QString StatusNotifierItemAdaptor::id() const { return item_.id(); }
QString StatusNotifierItemAdaptor::title() const { return item_.title(); }
QString StatusNotifierItemAdaptor::status() const { return item_.status(); }
QDBusObjectPath StatusNotifierItemAdaptor::menu() const { return item_.menu(); }
StatusNotifierPixmaps StatusNotifierItemAdaptor::iconPixmap() const { return item_.iconPixmap(); }
StatusNotifierToolTip StatusNotifierItemAdaptor::toolTip() const { return item_.toolTip(); }

void StatusNotifierItemAdaptor::Activate(int x, int y) { emit item_.activateRequested(QPoint(x, y)); }
void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y) { emit item_.secondaryActivateRequested(QPoint(x, y)); }
void StatusNotifierItemAdaptor::ContextMenu(int x, int y) { emit item_.contextMenuRequested(QPoint(x, y)); }
// Accepted without effect: neither the distance nor the orientation is used.
void StatusNotifierItemAdaptor::Scroll(int, const QString&) {}
// The token is not stored here, so a receiver has to keep it until the request it belongs to
// arrives.
void StatusNotifierItemAdaptor::ProvideXdgActivationToken(const QString& token) {
    emit item_.activationTokenProvided(token);
}

}  // namespace quavella
