/*
 * Carries bus calls to the shared AudioController and announces when the Status document has
 * changed. The slots act through the controller or ControlActions, and a ControlFailure from the
 * latter becomes a D-Bus error in reply(). In the other direction, a controller notification
 * queues checkState(), which builds the document again and emits StateChanged only if it differs
 * from lastStatus_. The constructor fills lastStatus_ before it starts observing, so the first
 * comparison is against the state at start.
 */
#include "ui/control/ControlService.h"

#include "audio/Log.h"
#include "control/ControlActions.h"
#include "control/StatusDocument.h"
#include "ui/control/ControlBus.h"

#include <QDBusConnectionInterface>
#include <QPointer>

namespace quavella {
namespace {

// Kind::failed leaves the switch and shares the return below, which also gives the function a
// result for a value outside the enum.
const char* errorName(ControlFailure::Kind kind) {
    switch (kind) {
        case ControlFailure::Kind::invalidArgument: return ControlBus::kInvalidArgs;
        case ControlFailure::Kind::unknownApp: return ControlBus::kUnknownApp;
        case ControlFailure::Kind::unknownDevice: return ControlBus::kUnknownDevice;
        case ControlFailure::Kind::failed: break;
    }
    return ControlBus::kFailed;
}

}  // namespace

ControlService::ControlService(std::shared_ptr<AudioController> audio, std::string backend, std::function<void()> show,
                               QObject* parent)
    : QObject(parent), audio_(std::move(audio)), backend_(std::move(backend)), show_(std::move(show)) {
    ControlStep::registerType();
    lastStatus_ = Status();
    // The QPointer turns null when this object is destroyed, so a notification that arrives after
    // that does nothing instead of calling a dead object.
    QPointer<ControlService> self(this);
    observer_ = audio_->addObserver([self] {
        if (self) self->scheduleStateCheck();
    });
}

ControlService::~ControlService() { audio_->removeObserver(observer_); }

bool ControlService::registerOn(QDBusConnection bus) {
    if (!bus.isConnected()) {
        Log::warning("No session bus: quavella ctl cannot reach this instance");
        return false;
    }
    // The object is exported before the name is taken, so a client that sees the name finds the
    // methods already there. If the name is refused, the export is undone and nothing stays half
    // registered.
    if (!bus.registerObject(ControlBus::kPath, this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        Log::warning("The session bus refused the control object: quavella ctl cannot reach this instance");
        return false;
    }
    if (!bus.registerService(ControlBus::kService)) {
        bus.unregisterObject(ControlBus::kPath);
        Log::warning(std::string("Another process owns ") + ControlBus::kService +
                     " on the session bus: quavella ctl reaches that one, not this instance");
        return false;
    }
    Log::info(std::string("Listening for quavella ctl as ") + ControlBus::kService + " on the session bus");
    return true;
}

void ControlService::reply(const std::optional<ControlFailure>& failure) {
    // sendErrorReply needs the message being handled, which exists only during a call from the
    // bus; the test lets C++ code call the slots directly. Without a failure, QtDBus sends the
    // normal reply itself once the slot returns.
    if (failure && calledFromDBus()) sendErrorReply(errorName(failure->kind), QString::fromStdString(failure->message));
}

QString ControlService::Status() {
    return QString::fromStdString(StatusDocument::json(*audio_, backend_));
}

void ControlService::SetApp(const QString& app, const QList<ControlStep>& steps) {
    ControlActions::Steps changes;
    for (const ControlStep& step : steps) changes.emplace_back(step.option.toStdString(), step.value.toStdString());
    reply(ControlActions::setApp(*audio_, app.toStdString(), changes));
}

void ControlService::SelectSystemOutput(const QString& uid) {
    reply(ControlActions::selectSystemOutput(*audio_, uid.toStdString()));
}

void ControlService::SetKeepOutput(bool on) { audio_->setKeepOutput(on); }

void ControlService::SetLaunchAtLogin(bool on) { reply(ControlActions::setLaunchAtLogin(*audio_, on)); }

void ControlService::ResetApps() { audio_->resetApps(); }

void ControlService::Show() {
    if (show_) show_();
}

// The controller notifies before each assignment: read it in a later turn, once for a burst.
void ControlService::scheduleStateCheck() {
    // Ten notifications before the event loop turns lead to one queued check, since the first sets
    // the flag and the other nine return here.
    if (checkPending_) return;
    checkPending_ = true;
    QMetaObject::invokeMethod(this, &ControlService::checkState, Qt::QueuedConnection);
}

void ControlService::checkState() {
    // Cleared before the status is read, so a notification that comes in from here on queues
    // another check and is not lost.
    checkPending_ = false;
    QString status = Status();
    if (status == lastStatus_) return;  // an unchanged world wakes nobody
    lastStatus_ = std::move(status);
    emit StateChanged(lastStatus_);
}

}  // namespace quavella
