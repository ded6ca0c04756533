#pragma once
// One (option, value) step of SetApp, D-Bus type (ss); the list is a(ss).

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

namespace quavella {

struct ControlStep {
    QString option;
    QString value;

    // Makes the step and its list known to QtDBus; once per process, before the first call.
    static void registerType();
};

using ControlSteps = QList<ControlStep>;

QDBusArgument& operator<<(QDBusArgument& argument, const ControlStep& step);
const QDBusArgument& operator>>(const QDBusArgument& argument, ControlStep& step);

}  // namespace quavella

Q_DECLARE_METATYPE(quavella::ControlStep)
