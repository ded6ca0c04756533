/*
 * Adds the row's name label to the relations Qt already reports for the row, so that a screen
 * reader can tell which text labels the group.
 */
#include "ui/panel/AppRowAccessible.h"

#include "ui/panel/AppRow.h"

namespace quavella {

AppRowAccessible::AppRowAccessible(AppRow* row) : QAccessibleWidget(row, QAccessible::Grouping) {}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> AppRowAccessible::relations(
    QAccessible::Relation match) const {
    auto found = QAccessibleWidget::relations(match);
    // A caller asking only for other relations gets the base result unchanged.
    if (match & QAccessible::Label) {
        if (QAccessibleInterface* label =
                QAccessible::queryAccessibleInterface(static_cast<AppRow*>(widget())->nameLabel())) {
            found.append({label, QAccessible::Label});
        }
    }
    return found;
}

}  // namespace quavella
