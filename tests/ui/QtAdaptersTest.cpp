/*
 * Checks the adapters against real timers, signals, files and a private D-Bus daemon. Results
 * arrive through the event loop of the thread running the test, so a test acts, lets the loop run,
 * and then looks at what its callbacks recorded. The logind tests put both ends on that one
 * thread: a fake service answers on one connection while the adapter listens on another, so a
 * blocking call between them would stall. The fake's two flags are the state behind its
 * properties, and changing a flag tells the adapter nothing until a signal is sent.
 */
#include "platform/sim/DemoRunningApplications.h"
#include "platform/qt/LogindSystemEvents.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtTimerScheduler.h"
#include "platform/qt/UnixSignalNotifier.h"
#include "platform/qt/WatchedLoginItemService.h"
#include "platform/posix/AutostartLoginItemService.h"
#include "support/TemporaryDirectory.h"
#include "platform/sim/DemoApplication.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace quavella::testing {
namespace {

TEST(QtMainQueueTest, WorkFromManyThreadsRunsLaterOnTheMainThreadInPostingOrder) {
    QtMainQueue queue;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    // One list per posting thread. The queued work alone appends to them, so they need no lock as
    // long as it all runs on the main thread.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    QThread* main = QThread::currentThread();

    bool ranInline = false;
    queue.post([&] { ranInline = true; });
    EXPECT_FALSE(ranInline);  // never inside post

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                queue.post([&, t, i] {
                    if (QThread::currentThread() != main) ++offMain;
                    seen[t].push_back(i);
                });
            }
        });
    }
    // Joining first means all 800 items (4 threads of 200) are posted before the queue is drained
    // below.
    for (auto& thread : threads) thread.join();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ranInline);
    EXPECT_EQ(offMain.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
        // Order is checked within each thread only; how the four threads interleave is left open.
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(QtTimerSchedulerTest, RepeatsUntilDestroyed) {
    QtTimerScheduler scheduler;
    int ticks = 0;
    auto timer = scheduler.scheduleRepeating(0.02, [&] { ++ticks; });
    QTest::qWait(150);
    // About seven ticks fit into 150 ms at 20 ms each; asking for three leaves room for a slow
    // machine.
    EXPECT_GE(ticks, 3);
    timer.reset();
    // Counted after the reset, so any later tick must come from a timer that outlived its handle.
    // The 80 ms wait spans four periods.
    const int stopped = ticks;
    QTest::qWait(80);
    EXPECT_EQ(ticks, stopped);
}

TEST(QtTimerSchedulerTest, ATimerThatFellBehindFiresOnceAndKeepsItsSchedule) {
    QtTimerScheduler scheduler;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> fired;
    auto timer = scheduler.scheduleRepeating(0.2, [&] { fired.push_back(clock.elapsed()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the loop is busy through three fire times
    // Runs the loop until about 950, long enough to see the second run whether it comes at 800 or,
    // counted from the late run at 700, at 900.
    QTest::qWait(250);
    timer.reset();
    // Once for the three missed, then on the original schedule (at 800), not 200 after the late run.
    ASSERT_GE(fired.size(), 2u);
    EXPECT_LT(fired[0], 780);
    EXPECT_GE(fired[1], 790);
    // The limit lies below 900, so a schedule restarted from the late run fails here.
    EXPECT_LT(fired[1], 880);
}

// SIGTERM and SIGINT no longer end the process on the spot: they arrive later, from the event loop.
TEST(UnixSignalNotifierTest, StopSignalsArriveThroughTheEventLoop) {
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        struct sigaction before {};
        ::sigaction(number, nullptr, &before);
        {
            // The inner scope ends the notifier before the handler is read again below. Both
            // signals are taken over in each pass, though only one is raised.
            UnixSignalNotifier notifier({SIGTERM, SIGINT});
            QSignalSpy spy(&notifier, &UnixSignalNotifier::received);
            ASSERT_EQ(::raise(number), 0);  // handled: this process goes on
            // raise returns only after the handler has run, so an empty spy shows that the handler
            // itself emitted nothing.
            EXPECT_TRUE(spy.isEmpty()) << "not inside the handler";
            ASSERT_TRUE(spy.wait(5000));
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.at(0).at(0).toInt(), number);
        }
        struct sigaction after {};
        ::sigaction(number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handler is back";
    }
}

// Another program makes the autostart folder and entry, edits the entry in place, replaces it and removes it:
// after each, an observer is called that reads the new state.
TEST(WatchedLoginItemServiceTest, EveryChangeOfTheEntryByAnotherProgramIsReported) {
    namespace fs = std::filesystem;
    TemporaryDirectory home;
    const fs::path config = home.path() / "config";
    AutostartLoginItemService autostart(config.string(), std::string("/usr/bin/quavella"));
    WatchedLoginItemService watched(autostart, autostart.entryPath());
    const fs::path entry = autostart.entryPath();
    // Neither the config folder nor anything below it exists yet, so the watch starts at the home
    // folder.
    EXPECT_EQ(watched.watched(), QStringList{QString::fromStdString(home.string())}) << "the nearest folder there is";

    // Empty until the first report, so no status can match before the observer has run.
    std::optional<LoginItemStatus> reported;
    watched.observe([&] { reported = watched.status(); });
    const auto reportedAs = [&](LoginItemStatus status) {
        // The last report is kept between steps. Each step must therefore expect a different
        // status from the one before, or this would succeed at once on the old value.
        const bool seen = QTest::qWaitFor([&] { return reported == status; }, 10000);
        QCoreApplication::processEvents();  // what was already reported of this step, so the next one is its own
        return seen;
    };
    const auto write = [](const fs::path& path, const char* text, std::ios::openmode mode = std::ios::trunc) {
        // The stream is a temporary: it is closed, and its text written out, by the end of this
        // statement.
        std::ofstream(path, std::ios::out | mode) << text;
    };

    fs::create_directories(entry.parent_path());
    write(entry, "[Desktop Entry]\nType=Application\nExec=/usr/bin/quavella\n");
    EXPECT_TRUE(reportedAs(LoginItemStatus::enabled)) << "made with its folders";
    ASSERT_TRUE(watched.watched().contains(QString::fromStdString(entry.string())));

    write(entry, "Hidden=true\n", std::ios::app);
    EXPECT_TRUE(reportedAs(LoginItemStatus::notRegistered)) << "edited in place";

    // Written beside the entry and renamed over it, so the path then names a different file from
    // the one watched so far.
    write(entry.string() + ".new", "[Desktop Entry]\nType=Application\nExec=/usr/bin/quavella\n");
    fs::rename(entry.string() + ".new", entry);
    EXPECT_TRUE(reportedAs(LoginItemStatus::enabled)) << "replaced";

    fs::remove(entry);
    EXPECT_TRUE(reportedAs(LoginItemStatus::notRegistered)) << "removed";

    // This removes only an empty folder, which it is once the entry is gone. The config folder
    // above it stays.
    fs::remove(entry.parent_path());
    // Waits until the watch has moved up to the config folder, so that making the folder again is
    // noticed from there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.watched() == QStringList{QString::fromStdString(config.string())}; },
                                10000));
    fs::create_directories(entry.parent_path());
    write(entry, "[Desktop Entry]\n");
    EXPECT_TRUE(reportedAs(LoginItemStatus::enabled)) << "the folder made again";
}

TEST(DemoRunningApplicationsTest, RecordsOfTheDemoProcesses) {
    DemoRunningApplications running;
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(demoApplications().empty());
    for (const DemoApplication& demo : demoApplications()) {
        auto app = running.applicationWithPID(demo.pid);
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->bundleIdentifier, demo.bundleID);
        EXPECT_EQ(app->localizedName, demo.name);
        EXPECT_EQ(app->bundlePath, demo.bundlePath);
        ASSERT_TRUE(app->icon.has_value());
        EXPECT_EQ(app->icon->source, demo.iconName);
    }
    EXPECT_FALSE(running.applicationWithPID(1).has_value());
}

TEST(LogindSystemEventsTest, SilentWithoutABus) {
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none");
    ASSERT_FALSE(none.isConnected());
    LogindSystemEvents events(none);
    int calls = 0;
    events.observe(SystemEvent::woke, [&] { ++calls; });
    // Gives the loop time to deliver a stray event before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(events.sessionPath().isEmpty());
}

// A stand-in for logind on a private bus: answers GetSessionByPID and the session's properties.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    bool active = false;
    // Starts idle, and the session inactive, so that the first "IdleHint" false and "Active" true
    // are real changes.
    bool idle = true;

public slots:
    // The process ID is ignored: each caller gets the same session. It must stay a slot, as the
    // object is registered with its slots exported.
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kSession); }

public:
    static constexpr const char* kSession = "/org/freedesktop/login1/session/c7";
};

// The session object: QtDBus answers org.freedesktop.DBus.Properties.Get from these properties.
class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)
    Q_PROPERTY(bool IdleHint READ idleHint)
public:
    explicit FakeSession(FakeLogind& logind) : logind_(logind) {}
    // Read from the fake at the moment of the request, so a test sets the flag before it causes a
    // read.
    bool active() const { return logind_.active; }
    bool idleHint() const { return logind_.idle; }

private:
    FakeLogind& logind_;
};

class LogindOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here still runs TearDown, which is why the service connection is checked for null
        // there.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "dbus-daemon missing";
        // The daemon prints its address to standard output, where it is read below; without
        // forking it stays this object's child and can be killed.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForReadyRead(3000)) GTEST_SKIP() << "dbus-daemon did not start";
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "logind-service"));
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(service->registerService("org.freedesktop.login1"));
        ASSERT_TRUE(service->registerObject("/org/freedesktop/login1", &logind, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerObject(FakeLogind::kSession, &session, QDBusConnection::ExportAllProperties));
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("logind-client");
        if (service) QDBusConnection::disconnectFromBus("logind-service");
        daemon.kill();
        daemon.waitForFinished();
    }

    void emitSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& args) {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(args);
        service->send(message);
    }
    // A call from the client's connection that the fake logind answers on this thread, as it answers the
    // adapter's: once its answer is in and delivered, so is everything logind sent the adapter before.
    bool roundTrip() {
        QDBusMessage message = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                              "org.freedesktop.login1.Manager", "GetSessionByPID");
        // The argument must be unsigned to match the slot's signature; a plain 0 would be sent as
        // a signed integer.
        message << 0u;
        // Asynchronous because the fake answers on this same thread: a blocking call would keep it
        // from ever answering.
        const QDBusPendingCall call = QDBusConnection("logind-client").asyncCall(message);
        const bool answered = QTest::qWaitFor([&] { return call.isFinished(); }, 2000);
        QCoreApplication::sendPostedEvents();
        return answered && !call.isError();
    }
    void sessionChanged(const QVariantMap& changed, const QStringList& invalidated = {}) {
        emitSignal(FakeLogind::kSession, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                   {QStringLiteral("org.freedesktop.login1.Session"), changed, invalidated});
    }

    QProcess daemon;
    QString address;
    std::unique_ptr<QDBusConnection> service;
    FakeLogind logind;
    // Declared after the fake it refers to, so it is built later and destroyed first.
    FakeSession session{logind};
};

TEST_F(LogindOnPrivateBus, MapsSleepSessionAndIdleChangesToEvents) {
    // The connection name must be the one the round trip and TearDown use.
    LogindSystemEvents events(QDBusConnection::connectToBus(address, "logind-client"));
    std::vector<SystemEvent> seen;
    // All three kinds go into one list, so their order is checked as well as their number.
    for (SystemEvent e : {SystemEvent::woke, SystemEvent::sessionBecameActive, SystemEvent::screensWoke}) {
        events.observe(e, [&seen, e] { seen.push_back(e); });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.sessionPath() == FakeLogind::kSession; }, 2000));
    ASSERT_TRUE(roundTrip());  // the starting values are read, and are no events
    EXPECT_TRUE(seen.empty());

    // Takes the whole history, not just the new events. The wait ends once enough have come; the
    // round trip then lets any surplus one arrive before the exact comparison.
    const auto expectNext = [&](std::vector<SystemEvent> expected) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() >= expected.size(); }, 2000));
        EXPECT_TRUE(roundTrip());
        EXPECT_EQ(seen, expected);
    };
    // True announces sleep and false the return from it; the pair must give a single event.
    emitSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {true});
    emitSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {false});
    expectNext({SystemEvent::woke});

    sessionChanged({{"Active", true}});
    expectNext({SystemEvent::woke, SystemEvent::sessionBecameActive});
    sessionChanged({{"Active", true}});  // no change: no event
    sessionChanged({{"IdleHint", false}});
    expectNext({SystemEvent::woke, SystemEvent::sessionBecameActive, SystemEvent::screensWoke});

    // Values that are only invalidated are read back.
    sessionChanged({{"IdleHint", true}, {"Active", false}});
    // Set before the signal, because the adapter reads the value back on hearing it. The signal
    // above made the session inactive, so reading true is a change and gives the fourth event.
    logind.active = true;
    sessionChanged({}, {"Active"});
    expectNext({SystemEvent::woke, SystemEvent::sessionBecameActive, SystemEvent::screensWoke,
                SystemEvent::sessionBecameActive});
}

}  // namespace
}  // namespace quavella::testing

#include "QtAdaptersTest.moc"
