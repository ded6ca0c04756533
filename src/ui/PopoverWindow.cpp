#include "ui/PopoverWindow.h"

#include "platform/qt/WindowSystem.h"
#include "ui/ActivationToken.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quavella {

namespace {
constexpr qint64 kCloseClickMs = 300;
// Opening or closing a picker's list moves the focus away for a moment; a loss is real if it lasts.
constexpr int kFocusSettleMs = 100;

// The nearest point that keeps a window of that size inside the area.
QPoint keptInside(QPoint at, QSize size, const QRect& area) {
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return at;
}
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
    // A pop-up that grew keeps its top-left edge but must stay on its screen.
    if (isVisible() && mode_ == Mode::popup && !WindowSystem::isWayland()) {
        if (QScreen* screen = this->screen()) move(keptInside(before.topLeft(), fitting, screen->availableGeometry()));
    }
    return true;
}

QPoint PopoverWindow::placement(QSize size, const QRect& anchor, const QRect& area) {
    if (anchor.isEmpty()) {
        const QPoint topRight(area.right() + 1 - kScreenMargin - size.width(), area.top() + kScreenMargin);
        return keptInside(topRight, size, area);
    }
    QPoint at(anchor.x() + anchor.width() / 2 - size.width() / 2, anchor.bottom() + 1);
    // A panel at the bottom of the screen: open above the icon instead.
    if (at.y() + size.height() > area.bottom() + 1) at.setY(anchor.top() - size.height());
    return keptInside(at, size, area);
}

void PopoverWindow::showAt(const QRect& anchor, const QString& activationToken) {
    // On Wayland the compositor places the window; a position set here would mean nothing.
    if (!WindowSystem::isWayland()) {
        // An anchor that lies on no screen is no anchor.
        QScreen* screen = anchor.isEmpty() ? nullptr : QGuiApplication::screenAt(anchor.center());
        const QRect usable = screen ? anchor : QRect();
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) move(placement(size(), usable, screen->availableGeometry()));
    }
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
