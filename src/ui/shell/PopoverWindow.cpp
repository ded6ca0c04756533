#include "ui/shell/PopoverWindow.h"

#include "platform/qt/WindowSystem.h"
#include "ui/panel/ScreenPlacement.h"
#include "ui/shell/ActivationToken.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>


namespace quavella {

namespace {
constexpr qint64 kCloseClickMs = 300;
// Opening or closing a picker's list moves the focus away for a moment; a loss is real if it lasts.
constexpr int kFocusSettleMs = 100;

}  // namespace

PopoverWindow::PopoverWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("popover");
    setWindowTitle(QStringLiteral("Quavella"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    applyFlags();
    // An open pop-up list of a picker closes on Escape, and the same key would then close the panel.
    qApp->installEventFilter(this);
}

void PopoverWindow::setContent(QWidget* content) {
    content_ = content;
    layout()->addWidget(content);
}

void PopoverWindow::setMode(Mode mode) {
    if (mode == mode_) return;
    const bool wasVisible = isVisible();
    mode_ = mode;
    applyFlags();
    if (wasVisible && mode_ == Mode::window) show();
}

void PopoverWindow::setRoundedCorners(bool rounded) {
    if (rounded == rounded_) return;
    rounded_ = rounded;
    if (!isVisible()) applyTranslucency();
}

void PopoverWindow::applyTranslucency() {
    const bool translucent = mode_ == Mode::popup && rounded_;
    if (testAttribute(Qt::WA_TranslucentBackground) == translucent) return;
    // A native window takes an alpha channel only when it is made: make it again at the next showing.
    if (testAttribute(Qt::WA_WState_Created) && !isVisible()) destroy();
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);
}

void PopoverWindow::applyFlags() {
    const bool popup = mode_ == Mode::popup;
    if (popup && WindowSystem::isWayland()) {
        // A pop-up without a parent window would become an ordinary toplevel that tiles; a fixed-size
        // dialog floats, and the compositor places it.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    } else if (popup) {
        // Where the window system draws shadows under pop-ups, it may draw one under this.
        setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    } else {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    }
    // The outside click that closes the pop-up is not passed on to what lies under it.
    setAttribute(Qt::WA_NoMouseReplay, popup);
    applyTranslucency();
}

void PopoverWindow::paintEvent(QPaintEvent*) {
    if (mode_ != Mode::popup) return;  // a normal window has the window manager's frame
    QPainter painter(this);
    const QPalette& colours = palette();
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colours.color(QPalette::Mid), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(colours.color(QPalette::Window));
    if (rounded_ && testAttribute(Qt::WA_TranslucentBackground)) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawRoundedRect(edge, kCornerRadius, kCornerRadius);
    } else {
        painter.drawRect(edge);
    }
}

bool PopoverWindow::fitToContent(QSize fitting) {
    if (fitting.width() <= 0 || fitting.height() <= 0) return false;
    const QRect before = geometry();
    if (minimumSize() != fitting || maximumSize() != fitting) setFixedSize(fitting);
    if (before.size() == fitting) return false;
    // A pop-up that grew or shrank is placed again at its anchor: still beside the icon, never over it.
    if (isVisible() && mode_ == Mode::popup && !WindowSystem::isWayland()) place();
    return true;
}

QPoint PopoverWindow::placement(QSize size, const QRect& anchor, const QRect& area) {
    return ScreenPlacement::at(size, anchor, area);
}

void PopoverWindow::place() {
    // An anchor that lies on no screen is no anchor.
    QScreen* screen = anchor_.isEmpty() ? nullptr : QGuiApplication::screenAt(anchor_.center());
    const QRect usable = screen ? anchor_ : QRect();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) move(placement(size(), usable, screen->availableGeometry()));
}

void PopoverWindow::showAt(const QRect& anchor, const QString& activationToken) {
    anchor_ = anchor;
    // On Wayland the compositor places the window; a position set here would mean nothing.
    if (!WindowSystem::isWayland()) place();
    applyTranslucency();
    bringForward(activationToken);
}

void PopoverWindow::takeActivationToken(const QString& token) {
    // Qt's Wayland platform activates the next window it shows or raises with the token it finds here.
    if (WindowSystem::isWayland() && ActivationToken::wellFormed(token)) {
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    }
}

void PopoverWindow::bringForward(const QString& activationToken) {
    takeActivationToken(activationToken);
    show();
    raise();
    activateWindow();
}

bool PopoverWindow::closesOnFocusLoss() const { return mode_ == Mode::popup && windowType() != Qt::Popup; }

bool PopoverWindow::closedJustNow() const { return hiddenAt_.isValid() && hiddenAt_.elapsed() < kCloseClickMs; }

void PopoverWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !closesOnFocusLoss() || isActiveWindow()) return;
    QTimer::singleShot(kFocusSettleMs, this, [this] {
        if (isVisible() && !isActiveWindow() && !QApplication::activePopupWidget()) hide();
    });
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && mode_ == Mode::popup && isVisible()) {
        auto* list = qobject_cast<QWidget*>(watched);
        auto* combo = list ? qobject_cast<QComboBox*>(list->parentWidget()) : nullptr;
        if (combo && list->isWindow() && isAncestorOf(combo)) {
            swallowEscape_ = true;
            QTimer::singleShot(0, this, [this] { swallowEscape_ = false; });
        }
    }
    return false;
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && swallowEscape_) {
        swallowEscape_ = false;
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && closesOnFocusLoss()) {  // a Qt pop-up closes on Escape by itself
        event->accept();
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    hiddenAt_.start();
    QWidget::hideEvent(event);
}

}  // namespace quavella
