#pragma once
// A session bus of the test's own (dbus-daemon --session), stopped with the test, so that no test
// meets the user's bus or another test's.

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace quavella::testing {

class PrivateSessionBus {
public:
    // False when dbus-daemon is missing or did not start.
    bool start() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return false;
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForReadyRead(3000)) return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }
    ~PrivateSessionBus() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.kill();
        daemon_.waitForFinished();
    }

    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

}  // namespace quavella::testing
