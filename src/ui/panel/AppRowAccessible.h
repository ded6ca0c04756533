#pragma once
// What assistive technology sees of an AppRow: a group named after its app and labelled by the app's
// name on screen, holding the row's controls.

#include <QAccessibleWidget>

namespace quavella {

class AppRow;

class AppRowAccessible : public QAccessibleWidget {
public:
    explicit AppRowAccessible(AppRow* row);

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match = QAccessible::AllRelations) const override;
};

}  // namespace quavella
