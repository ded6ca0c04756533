/*
 * Extends Qt's list of the application's accessible children: Qt's own keep the first indices and
 * the shown pop-ups follow. The count, the lookup by index and the reverse lookup share this
 * numbering and must change together. The pop-ups are gathered afresh on each call, so an index
 * holds only until one opens or closes.
 */
#include "ui/panel/ApplicationAccessible.h"

#include <QApplication>
#include <QWidget>

namespace quavella {

QList<QObject*> ApplicationAccessible::popups() {
    QList<QObject*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowType() == Qt::Popup && !widget->parentWidget() && widget->isVisible()) shown.append(widget);
    }
    return shown;
}

int ApplicationAccessible::childCount() const {
    return QAccessibleApplication::childCount() + static_cast<int>(popups().size());
}

QAccessibleInterface* ApplicationAccessible::child(int index) const {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QObject*> shown = popups();
    // With 2 windows and 1 pop-up, index 2 gives shown[0] and index 3 gives null.
    return index - windows < shown.size() ? QAccessible::queryAccessibleInterface(shown[index - windows]) : nullptr;
}

int ApplicationAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const int own = QAccessibleApplication::indexOfChild(child);
    if (own >= 0 || !child) return own;
    const int at = static_cast<int>(popups().indexOf(child->object()));
    return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
}

}  // namespace quavella
