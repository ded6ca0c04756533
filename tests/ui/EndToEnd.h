#pragma once
// The real utility, started from outside as a session starts it: on a session bus, with a home,
// configuration and runtime folder of the test's own, in English on the offscreen platform, over the
// demo world whatever audio server the machine runs. A test reaches it only as other programs do.
//
// Before asserting that something did not happen, a test waits on a barrier, never a sleep:
// roundTrip() (the utility has handled everything sent to it before) or stopUtility() (it has done
// everything it still had to do, its last preference write included).

#include "PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

namespace quavella::testing {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.start()) GTEST_SKIP() << "dbus-daemon is missing or did not start";
        std::filesystem::create_directory(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        client.emplace(bus.connect("test-client"));
    }
    void TearDown() override { stopUtility(); }

    std::filesystem::path home() const { return scratch.path(); }
    std::filesystem::path config() const { return home() / "config"; }
    std::filesystem::path runtime() const { return home() / "runtime"; }

    // The utility's environment on the test's bus; `overrides` set the language (LANG=de_DE.UTF-8, say).
    QProcessEnvironment environment(const std::map<QString, QString>& overrides = {}) const {
        QProcessEnvironment e = bus.environment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "XDG_ACTIVATION_TOKEN"}) e.remove(name);
        e.insert("LANG", "C.UTF-8");  // English, whatever the machine's language
        e.insert("HOME", QString::fromStdString(home().string()));
        e.insert("XDG_CONFIG_HOME", QString::fromStdString(config().string()));
        e.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime().string()));
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("XDG_CURRENT_DESKTOP", "X-Quavella-Test");
        e.insert("QUAVELLA_BACKEND", "demo");
        for (const auto& [name, value] : overrides) e.insert(name, value);
        return e;
    }

    // Starts the utility; null when it did not start. It ends with the test at the latest.
    QProcess* startUtility(const std::map<QString, QString>& overrides = {}) {
        launched.start();
        utility = bus.run(QStringLiteral(QUAVELLA_EXECUTABLE), {}, {}, environment(overrides));
        return utility;
    }
    // Starts it and waits until it answers on the bus; false when it never did.
    bool launch(const std::map<QString, QString>& overrides = {}) {
        if (!startUtility(overrides)) return false;
        return QTest::qWaitFor([&] { return roundTrip(); }, 5000);
    }

    // A call to the utility's control interface over `via`, answered on the utility's main thread: once the
    // answer is in, the utility has handled every call and event that reached it before, and what it put on
    // the bus before (signals, its own connections) has reached `via` before the answer, and been delivered
    // here. False when the utility does not answer.
    bool roundTrip(QDBusConnection& via) {
        // The control interface as docs/local.quavella.Control1.xml describes it.
        const QDBusMessage status = QDBusMessage::createMethodCall(
            "local.quavella.Quavella", "/local/quavella/Quavella", "local.quavella.Control1", "Status");
        const QDBusMessage reply = via.call(status, QDBus::Block, 5000);
        QCoreApplication::sendPostedEvents();  // the signals that came before it
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    bool roundTrip() { return roundTrip(*client); }

    // Asks the utility to quit, as the session does (SIGTERM), and waits for it to end; true when it ended
    // normally with status 0, or was not running.
    bool stopUtility() {
        if (!utility || utility->state() == QProcess::NotRunning) return true;
        utility->terminate();
        if (!utility->waitForFinished(5000)) {
            PrivateSessionBus::stop(*utility);
            return false;
        }
        return utility->exitStatus() == QProcess::NormalExit && utility->exitCode() == 0;
    }

    TemporaryDirectory scratch;
    PrivateSessionBus bus;
    std::optional<QDBusConnection> client;  // the test's own: a tray host's calls, the barrier
    QProcess* utility = nullptr;
    QElapsedTimer launched;
};

}  // namespace quavella::testing
