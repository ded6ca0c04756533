#pragma once
// Sends the mouse wheel over a control inside a scrolled list to the list instead, unless the control
// has keyboard focus: scrolling past a slider must not change an application's volume.

#include <QObject>
#include <QPointer>
#include <QScrollArea>

namespace quavella {

class WheelScrollFilter : public QObject {
    Q_OBJECT
public:
    explicit WheelScrollFilter(QScrollArea* area);

    // Watches the control and takes wheel focus from it, so a wheel turn never focuses it.
    void watch(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QScrollArea> area_;
};

}  // namespace quavella
