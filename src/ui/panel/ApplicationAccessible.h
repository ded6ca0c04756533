#pragma once
// What assistive technology sees of the application: Qt's own application object, whose children
// leave out pop-up windows, and so the panel (a pop-up on X11) would be reachable only by following
// the focus. Here every shown top-level pop-up of ours (the panel, the tray menu) is a child as well;
// a picker's open list stays under its picker.

#include <QAccessibleObject>

namespace quavella {

class ApplicationAccessible : public QAccessibleApplication {
public:
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    // The shown top-level pop-ups, in the order Qt lists the top-level widgets.
    static QList<QObject*> popups();
};

}  // namespace quavella
