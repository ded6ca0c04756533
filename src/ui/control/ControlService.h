#pragma once
// The running utility's session-bus interface for scripts and key bindings (`quavella ctl`): every
// user action of the panel and a Status read, through the controller's own calls, and StateChanged
// when what Status reads has changed. Only on the session bus, so only the user's own processes
// reach it. Main thread only; the slots below are the D-Bus methods.

#include "control/ControlFailure.h"
#include "model/AudioController.h"
#include "ui/control/ControlStep.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quavella {

class ControlService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.quavella.Control1")
public:
    // backend names the audio server in Status ("pipewire" or "demo"); show opens the panel.
    ControlService(std::shared_ptr<AudioController> audio, std::string backend, std::function<void()> show,
                   QObject* parent = nullptr);
    ~ControlService() override;

    // Exports the object and takes the well-known name. False when the bus refuses either (no bus,
    // or another process owns the name); the utility then runs without it.
    bool registerOn(QDBusConnection bus);

public slots:
    QString Status();
    void SetApp(const QString& app, const QList<quavella::ControlStep>& steps);
    void SelectSystemOutput(const QString& uid);
    void SetKeepOutput(bool on);
    void SetLaunchAtLogin(bool on);
    void ResetApps();
    void Show();

signals:
    // The new Status document.
    void StateChanged(const QString& status);

private:
    void reply(const std::optional<ControlFailure>& failure);
    void scheduleStateCheck();
    void checkState();

    std::shared_ptr<AudioController> audio_;
    std::string backend_;
    std::function<void()> show_;
    AudioController::ObserverID observer_ = 0;
    bool checkPending_ = false;
    QString lastStatus_;
};

}  // namespace quavella
