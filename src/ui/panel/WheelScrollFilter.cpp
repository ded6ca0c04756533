/*
 * Intercepts wheel events of the watched controls and, while the control lacks focus, replays them
 * on the area's vertical scroll bar. The filter is a child of the area and lives as long as it
 * does.
 */
#include "ui/panel/WheelScrollFilter.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

namespace quavella {

WheelScrollFilter::WheelScrollFilter(QScrollArea* area) : QObject(area), area_(area) {}

void WheelScrollFilter::watch(QWidget* control) {
    if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(this);
}

bool WheelScrollFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !area_) return false;
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || control->hasFocus()) return false;
    QScrollBar* bar = area_->verticalScrollBar();
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Only the local position is recomputed, for the bar; deltas, phase and source pass unchanged,
    // so touchpad scrolling keeps its precision.
    QWheelEvent forwarded(bar->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                          wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                          wheel->inverted(), wheel->source());
    // Delivered synchronously, so the event can live on the stack.
    QApplication::sendEvent(bar, &forwarded);
    return true;  // never reaches the control
}

}  // namespace quavella
