#include "ui/tray/TrayHost.h"

#include "audio/Log.h"
#include "platform/qt/WindowSystem.h"
#include "platform/qt/XEmbedTray.h"
#include "ui/panel/ScreenPlacement.h"
#include "ui/panel/Symbols.h"
#include "ui/tray/DBusMenuExporter.h"
#include "ui/tray/StatusNotifierItem.h"
#include "ui/tray/StatusNotifierRegistration.h"
#include "ui/tray/TrayContextMenu.h"

#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QScreen>
#include <QSystemTrayIcon>

namespace quavella {

TrayHost::TrayHost(TrayMenu& menu, TrayContextMenu& contextMenu, QDBusConnection bus, QObject* parent)
    : QObject(parent),
      contextMenu_(contextMenu),
      bus_(std::move(bus)),
      exporter_(std::make_unique<DBusMenuExporter>(menu, bus_)),
      item_(std::make_unique<StatusNotifierItem>(bus_, QDBusObjectPath(QLatin1String(DBusMenuExporter::kPath)))),
      registration_(std::make_unique<StatusNotifierRegistration>(bus_, item_->serviceName())),
      xembedTray_(std::make_unique<XEmbedTray>()) {
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, &TrayHost::update);
    connect(registration_.get(), &StatusNotifierRegistration::changed, this, &TrayHost::update);
    connect(xembedTray_.get(), &XEmbedTray::changed, this, &TrayHost::update);

    // The host waits for the answer to its call: it gets it first, and the panel opens after.
    const auto queued = Qt::QueuedConnection;
    connect(item_.get(), &StatusNotifierItem::activateRequested, this,
            [this](QPoint at) { emit toggleRequested(anchorAt(at), takeActivationToken()); }, queued);
    connect(item_.get(), &StatusNotifierItem::secondaryActivateRequested, this,
            [this](QPoint at) { emit toggleRequested(anchorAt(at), takeActivationToken()); }, queued);
    connect(item_.get(), &StatusNotifierItem::contextMenuRequested, this, &TrayHost::showContextMenu, queued);
    connect(item_.get(), &StatusNotifierItem::activationTokenProvided, this,
            [this](const QString& token) { activationToken_ = token; });
}

TrayHost::~TrayHost() = default;

void TrayHost::setToolTip(const QString& title, const QStringList& lines) {
    // Names come from outside (device names): hosts read the description as markup, Qt's tooltip would
    // guess at it, so both get the text escaped, as rich text.
    QStringList escaped;
    for (const QString& line : lines) escaped << line.toHtmlEscaped();
    item_->setToolTip(title.toHtmlEscaped(), escaped.join(QLatin1Char('\n')));
    toolTip_ = QStringLiteral("<qt>%1</qt>").arg((QStringList{title.toHtmlEscaped()} + escaped).join(QStringLiteral("<br>")));
    if (xembedIcon_ && xembedIcon_->toolTip() != toolTip_) xembedIcon_->setToolTip(toolTip_);
}

void TrayHost::start() {
    wait_.start(waitMs_);
    registration_->start();
    update();
}

void TrayHost::refreshMenu() { exporter_->refresh(); }

void TrayHost::makeXEmbedIcon() {
    xembedIcon_ = std::make_unique<QSystemTrayIcon>(Symbols::trayIcon());
    xembedIcon_->setToolTip(toolTip_);
    // No context menu of Qt's: it would open at the pointer, over the icon; it opens beside the icon here.
    connect(xembedIcon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) {
            emit toggleRequested(xembedIcon_->geometry(), {});
        } else if (reason == QSystemTrayIcon::Context) {
            showContextMenuAt(xembedIcon_->geometry());
        }
    });
}

void TrayHost::update() {
    const bool statusNotifier = registration_->shown();
    if (!xembedIcon_ && WindowSystem::isX11() && registration_->settled() && !registration_->watcherPresent()) {
        makeXEmbedIcon();
    }
    // Shown while no StatusNotifier host shows the item, so that Qt docks it in an XEmbed tray as soon
    // as one appears.
    if (xembedIcon_) xembedIcon_->setVisible(!statusNotifier);

    Mode next = Mode::none;
    if (statusNotifier) {
        next = Mode::statusNotifier;
    } else if (xembedIcon_ && XEmbedTray::present()) {
        next = Mode::xembed;
    } else if (mode_ == Mode::statusNotifier || mode_ == Mode::xembed) {
        wait_.start(waitMs_);  // the tray went away: give it a moment to come back
        next = Mode::waiting;
    } else if (wait_.isActive()) {
        next = Mode::waiting;
    }
    if (next == mode_) return;
    mode_ = next;
    Log::info(std::string("Tray: ") + QMetaEnum::fromType<Mode>().valueToKey(static_cast<int>(mode_)));
    emit modeChanged(mode_);
}

QRect TrayHost::iconGeometry() const {
    return mode_ == Mode::xembed && xembedIcon_ ? xembedIcon_->geometry() : QRect();
}

QRect TrayHost::anchorAt(QPoint at) const {
    // Hosts that do not know where the click was send (0, 0).
    return at.isNull() ? QRect() : QRect(at, QSize(1, 1));
}

QString TrayHost::takeActivationToken() { return std::exchange(activationToken_, QString()); }

void TrayHost::showContextMenu(QPoint at) { showContextMenuAt(anchorAt(at)); }

void TrayHost::showContextMenuAt(const QRect& anchor) {
    // An anchor that lies on no screen is no anchor.
    const QScreen* screen = anchor.isEmpty() ? nullptr : QGuiApplication::screenAt(anchor.center());
    const QRect usable = screen ? anchor : QRect();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) contextMenu_.fitWithin(screen->availableGeometry().width() - 2 * ScreenPlacement::kMargin);
    if (WindowSystem::isWayland()) {
        contextMenu_.showFloating();
        return;
    }
    if (!screen) return;
    contextMenu_.refresh();  // its size now, for its place
    contextMenu_.popup(ScreenPlacement::at(contextMenu_.sizeHint(), usable, screen->availableGeometry()));
}

}  // namespace quavella
