#pragma once
// A session bus of the test's own (a dbus-daemon it starts and stops), so that nothing a test
// publishes reaches the desktop it runs on, and the programs a test starts on that bus: they end,
// killed, with the bus.

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/prctl.h>

#include <csignal>
#include <memory>
#include <vector>

namespace quavella::testing {

class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() {
        for (auto& program : programs_) stop(*program);
        for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
        stop(daemon_);
    }

    // False when dbus-daemon is missing or does not start.
    bool start() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return false;
        endsWithTheTest(daemon_);
        daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForReadyRead(3000)) return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }

    const QString& address() const { return address_; }

    // A connection of the test's own, closed with the bus.
    QDBusConnection connect(const QString& name) {
        connections_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

    // The environment of a program that is to use this bus as its session bus.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const {
        base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        return base;
    }

    // Starts a program on the bus and waits up to 5 s for the line it prints when ready (none: for it to
    // start). Null when it does not get there.
    QProcess* run(const QString& program, const QStringList& arguments, const QByteArray& readyLine = {},
                  QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) {
        auto process = std::make_unique<QProcess>();
        endsWithTheTest(*process);
        process->setProcessEnvironment(environment(std::move(base)));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        if (!process->waitForStarted(5000)) return nullptr;
        if (!readyLine.isEmpty()) {
            while (!process->canReadLine()) {
                if (!process->waitForReadyRead(5000)) return nullptr;
            }
            if (process->readLine().trimmed() != readyLine) return nullptr;
        }
        programs_.push_back(std::move(process));
        return programs_.back().get();
    }

    static void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(3000);
    }

private:
    // A test that crashes leaves nothing running behind it.
    static void endsWithTheTest(QProcess& process) {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }

    QProcess daemon_;
    QString address_;
    QStringList connections_;
    std::vector<std::unique_ptr<QProcess>> programs_;
};

}  // namespace quavella::testing
