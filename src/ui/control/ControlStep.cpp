/*
 * Lets QtDBus carry a ControlStep: registerType() makes the step and its list known, and the two
 * operators must write and read option and value in the same order.
 */
#include "ui/control/ControlStep.h"

#include <QDBusMetaType>

namespace quavella {

void ControlStep::registerType() {
    qDBusRegisterMetaType<ControlStep>();
    qDBusRegisterMetaType<ControlSteps>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const ControlStep& step) {
    argument.beginStructure();
    argument << step.option << step.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ControlStep& step) {
    argument.beginStructure();
    argument >> step.option >> step.value;
    argument.endStructure();
    return argument;
}

}  // namespace quavella
