#include "ui/AppDelegate.h"

#include "platform/qt/WindowCompositing.h"
#include "ui/MenuView.h"
#include "ui/PopoverWindow.h"
#include "ui/Symbols.h"
#include "ui/TrayContextMenu.h"
#include "ui/TrayMenu.h"

#include <QApplication>
#include <QCursor>

namespace quavella {

namespace {
constexpr int kTrayPollMs = 500;
}

AppDelegate::AppDelegate(const ControllerPorts& ports, QString backendNote, QObject* parent)
    : QObject(parent),
      ports_(ports),
      backendNote_(std::move(backendNote)),
      popover_(new PopoverWindow),
      quit_([] { QCoreApplication::quit(); }) {}

AppDelegate::~AppDelegate() {
    if (audio_ && cancellable_) audio_->removeObserver(*cancellable_);
    trayPoll_.stop();
    statusItem_.reset();
    contextMenu_.reset();
    popover_.reset();  // the menu view goes with it, before the controller
}

QString AppDelegate::toolTip() const {
    return backendNote_.isEmpty() ? QStringLiteral("Quavella") : QStringLiteral("Quavella — %1").arg(backendNote_);
}

void AppDelegate::setBackendNote(QString note) {
    if (note == backendNote_) return;
    backendNote_ = std::move(note);
    if (statusItem_) statusItem_->setToolTip(toolTip());
}

void AppDelegate::applicationDidFinishLaunching() {
    audio_ = AudioController::create(ports_);

    // The view subscribes first, so that each deferred fit measures an already re-read view.
    const auto quit = [this] {
        if (quit_) quit_();
    };
    menu_ = new MenuView(audio_, quit);
    popover_->setContent(menu_);

    trayMenu_ = std::make_unique<TrayMenu>(audio_, [this] { showPopover(); }, quit);
    contextMenu_ = std::make_unique<TrayContextMenu>(*trayMenu_);

    statusItem_ = std::make_unique<QSystemTrayIcon>(Symbols::trayIcon());
    statusItem_->setToolTip(toolTip());
    statusItem_->setContextMenu(contextMenu_.get());  // shown by the tray on a right click
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) togglePopover();
    });

    QPointer<AppDelegate> self(this);
    cancellable_ = audio_->addObserver([self] {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->fitPopoverToContent();
            },
            Qt::QueuedConnection);
    });
    fitPopoverToContent();

    // A tray can appear a moment after start-up: keep looking, and meanwhile fall back to a window.
    connect(&trayPoll_, &QTimer::timeout, this, &AppDelegate::checkTray);
    trayPoll_.setInterval(kTrayPollMs);
    trayPoll_.start();
    trayMissingSince_.start();
    checkTray();
}

void AppDelegate::checkTray() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!statusItem_->isVisible()) useTray();
        return;
    }
    if (statusItem_->isVisible()) {  // the tray went away: wait for it again, then use a window
        statusItem_->hide();
        popover_->hide();
        trayMissingSince_.start();
    }
    if (popover_->mode() == PopoverWindow::Mode::popup && trayMissingSince_.elapsed() >= trayWaitMs_) useWindow();
}

void AppDelegate::useTray() {
    const bool wasWindow = popover_->mode() == PopoverWindow::Mode::window;
    statusItem_->show();
    if (wasWindow) {
        popover_->hide();
        popover_->setMode(PopoverWindow::Mode::popup);
    }
}

void AppDelegate::useWindow() {
    popover_->setMode(PopoverWindow::Mode::window);
    fitPopoverToContent();
    popover_->show();
    popover_->raise();
}

void AppDelegate::fitPopoverToContent() {
    if (!menu_) return;
    popover_->fitToContent(menu_->fittingSize());
}

void AppDelegate::togglePopover() {
    if (!statusItem_) return;
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    // The click on the icon that closed the pop-up arrives after it closed: it must not reopen it.
    if (popover_->mode() == PopoverWindow::Mode::popup && popover_->closedJustNow()) return;
    showPopover();
}

void AppDelegate::showPopover() {
    if (!menu_) return;
    audio_->refreshLaunchAtLogin();  // changed elsewhere meanwhile, perhaps; read once per opening, not per render
    fitPopoverToContent();
    if (popover_->mode() == PopoverWindow::Mode::window) {
        popover_->show();
        popover_->raise();
        popover_->activateWindow();
        return;
    }
    const QRect anchor = statusItem_ && statusItem_->isVisible() ? statusItem_->geometry() : QRect();
    popover_->setRoundedCorners(WindowCompositing::active());
    popover_->showAnchored(anchor, QCursor::pos());
}

}  // namespace quavella
