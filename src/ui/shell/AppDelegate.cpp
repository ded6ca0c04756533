#include "ui/shell/AppDelegate.h"

#include "platform/qt/WindowCompositing.h"
#include "ui/panel/MenuView.h"
#include "ui/shell/PopoverWindow.h"
#include "ui/tray/TrayContextMenu.h"
#include "ui/tray/TrayMenu.h"

#include <QApplication>

namespace quavella {

namespace {
const QString kTitle = QStringLiteral("Quavella");
}  // namespace

AppDelegate::AppDelegate(const ControllerPorts& ports, QString backendNote, QObject* parent)
    : QObject(parent),
      ports_(ports),
      backendNote_(std::move(backendNote)),
      bus_(QDBusConnection::sessionBus()),
      popover_(new PopoverWindow),
      quit_([] { QCoreApplication::quit(); }) {}

AppDelegate::~AppDelegate() {
    if (audio_ && cancellable_) audio_->removeObserver(*cancellable_);
    trayHost_.reset();
    contextMenu_.reset();
    popover_.reset();  // the menu view goes with it, before the controller
}

QStringList AppDelegate::toolTipLines() const {
    QStringList lines;
    if (audio_) {
        QString output;
        if (const auto& current = audio_->defaultOutputUID()) {
            for (const OutputDevice& device : audio_->devices()) {
                if (device.uid == *current) output = QString::fromStdString(device.name);
            }
        }
        lines << (output.isEmpty() ? tr("System output: none") : tr("System output: %1").arg(output));
    }
    if (!backendNote_.isEmpty()) lines << backendNote_;
    return lines;
}

QString AppDelegate::toolTip() const { return (QStringList{kTitle} + toolTipLines()).join(QLatin1Char('\n')); }

void AppDelegate::renderToolTip() {
    if (trayHost_) trayHost_->setToolTip(kTitle, toolTipLines());
}

void AppDelegate::setBackendNote(QString note) {
    if (note == backendNote_) return;
    backendNote_ = std::move(note);
    renderToolTip();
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

    trayHost_ = std::make_unique<TrayHost>(*trayMenu_, *contextMenu_, bus_);
    trayHost_->setWaitMs(trayWaitMs_);
    renderToolTip();
    connect(trayHost_.get(), &TrayHost::toggleRequested, this, &AppDelegate::togglePopoverAt);
    connect(trayHost_.get(), &TrayHost::modeChanged, this, &AppDelegate::trayModeChanged);

    QPointer<AppDelegate> self(this);
    cancellable_ = audio_->addObserver([self] {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->contentChanged();
            },
            Qt::QueuedConnection);
    });
    fitPopoverToContent();

    // A tray can appear a moment after start-up: the host keeps following it, and after a short wait
    // without one the panel opens as a window.
    trayHost_->start();
}

void AppDelegate::contentChanged() {
    fitPopoverToContent();
    trayHost_->refreshMenu();
    renderToolTip();  // the system output it names may have changed
}

void AppDelegate::trayModeChanged(TrayHost::Mode mode) {
    switch (mode) {
    case TrayHost::Mode::statusNotifier:
    case TrayHost::Mode::xembed:
        if (popover_->mode() == PopoverWindow::Mode::window) {
            popover_->hide();
            popover_->setMode(PopoverWindow::Mode::popup);
        }
        break;
    case TrayHost::Mode::waiting:  // the tray went away, and with it the place the pop-up belongs to
        if (popover_->mode() == PopoverWindow::Mode::popup) popover_->hide();
        break;
    case TrayHost::Mode::none:
        useWindow();
        break;
    }
}

void AppDelegate::useWindow() {
    popover_->setMode(PopoverWindow::Mode::window);
    fitPopoverToContent();
    popover_->bringForward();
}

void AppDelegate::fitPopoverToContent() {
    if (!menu_) return;
    popover_->fitToContent(menu_->fittingSize());
}

void AppDelegate::togglePopover() { togglePopoverAt(trayHost_ ? trayHost_->iconGeometry() : QRect()); }

void AppDelegate::togglePopoverAt(const QRect& anchor, const QString& activationToken) {
    if (!trayHost_) return;
    if (popover_->isVisible() && popover_->isActiveWindow()) {
        popover_->hide();
        return;
    }
    // The click on the icon that closed the pop-up arrives after it closed: it must not reopen it.
    if (popover_->mode() == PopoverWindow::Mode::popup && popover_->closedJustNow()) return;
    open(anchor, activationToken);
}

void AppDelegate::showPopover(const QString& activationToken) {
    if (!menu_ || (popover_->isVisible() && popover_->isActiveWindow())) return;
    open(trayHost_ ? trayHost_->iconGeometry() : QRect(), activationToken);
}

void AppDelegate::open(const QRect& anchor, const QString& activationToken) {
    audio_->refreshLaunchAtLogin();  // changed elsewhere where no watch saw it, perhaps
    fitPopoverToContent();
    if (popover_->mode() == PopoverWindow::Mode::window) {
        popover_->bringForward(activationToken);
        return;
    }
    popover_->setRoundedCorners(WindowCompositing::active());
    popover_->showAt(anchor, activationToken);
}

}  // namespace quavella
