// The running utility driven by the real `quavella ctl`, over a private session bus: the panel is
// open, and what a script changes shows in it at once.

#include "PrivateSessionBus.h"
#include "UiWorld.h"
#include "ui/control/ControlBus.h"
#include "ui/control/ControlService.h"
#include "ui/panel/AppRow.h"
#include "ui/panel/MenuView.h"
#include "ui/panel/SegmentedControl.h"
#include "ui/panel/SymbolButton.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/PopoverWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QXmlStreamReader>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace quavella::testing {
namespace {

// Hosts the delegate and its bus service in the test process, and starts the real executable as a
// client on a private bus. A command travels from the child process over the bus to the service,
// which changes the controller, and the tests then read the widgets, the signals or the child's
// output. Since one thread both waits for the child and answers it, each wait has to keep the
// event loop running. The fixture builds the delegate before the service and takes them down in
// the opposite order.
constexpr const char* kMusic = "org.example.Music";

// Collects the StateChanged signals that reach another client of the bus.
class SignalListener : public QObject {
    Q_OBJECT
public:
    QStringList received;
public slots:
    // Connected by its text signature, so the name and the QString parameter must match the SLOT()
    // string in the test below.
    void stateChanged(const QString& status) { received << status; }
};

// The members of our interface in an introspection document: "method SetApp in:s:app in:a(ss):steps".
std::set<std::string> members(const QString& xml) {
    // A set, so the order in which the two documents list their members does not matter.
    std::set<std::string> out;
    QXmlStreamReader reader(xml);
    // Holds from one interface element to the next, which keeps out the members of other
    // interfaces in the same document.
    bool ours = false;
    QString member;
    // A member's text grows over several elements, so it is stored only once the next member
    // starts or the document ends. The first call finds it empty and stores nothing.
    auto flush = [&] {
        if (!member.isEmpty()) out.insert(member.toStdString());
        member.clear();
    };
    while (!reader.atEnd()) {
        reader.readNext();
        const auto attributes = reader.attributes();
        if (reader.isStartElement() && reader.name() == QLatin1String("interface"))
            ours = attributes.value("name") == QLatin1String(ControlBus::kInterface);
        if (!ours || !reader.isStartElement()) continue;
        if (reader.name() == QLatin1String("method") || reader.name() == QLatin1String("signal")) {
            flush();
            member = reader.name().toString() + " " + attributes.value("name").toString();
        } else if (reader.name() == QLatin1String("arg")) {
            // An arg without a direction is written as "in", for signals as well as methods.
            const QString direction = attributes.hasAttribute("direction") ? attributes.value("direction").toString()
                                                                           : QStringLiteral("in");
            // One arg() call with three values fills all the places in a single pass, so a %
            // inside a value is not taken for a place.
            member += QStringLiteral(" %1:%2:%3").arg(direction, attributes.value("type"), attributes.value("name"));
        }
    }
    // No further member follows the last one to push it out.
    flush();
    return out;
}

class ControlFromCtl : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp here with the pointers below still null. TearDown runs all the
        // same and has to cope with that.
        if (!bus.start()) GTEST_SKIP() << "no dbus-daemon";
        world.demo();
        delegate = std::make_unique<AppDelegate>(world.ports(), "demo audio (no audio server found)");
        delegate->setTrayWaitMs(60'000);  // offscreen has no tray: the panel is the pop-up
        delegate->applicationDidFinishLaunching();
        // The tests then look at the same controller that the service is given below.
        world.controller = delegate->audio();
        world.settle();

        // Qt keeps the connection under this name until disconnectFromBus is called with it.
        // Destroying the QDBusConnection object alone does not close it.
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "quavella"));
        // The callback reaches into the delegate, so the service must not outlive it.
        service = std::make_unique<ControlService>(delegate->audio(), "demo", [this] { delegate->showPopover(); });
        ASSERT_TRUE(service->registerOn(*connection));
    }
    void TearDown() override {
        // The service goes first because it works on the delegate's controller. A null connection
        // means that SetUp stopped early and there is no name to disconnect.
        service.reset();
        if (connection) QDBusConnection::disconnectFromBus("quavella");
        delegate.reset();
    }

    struct Result {
        int status = -1;
        std::string out;
        std::string err;
    };

    // Runs `quavella ctl ARGS` while this process keeps answering the bus.
    Result ctl(const QStringList& args) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        process.setProcessEnvironment(environment);
        process.start(QUAVELLA_EXECUTABLE, QStringList{"ctl"} + args);
        const QDeadlineTimer deadline(10'000);
        // Events run between the waits, so the process may end inside settle(): ask its state.
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            // The wait is short because the child may itself be waiting for a reply from this
            // process. One long wait would hold up that reply, and both sides would stand still
            // until the time ran out.
            process.waitForFinished(5);
            world.settle();
        }
        // One more round after the child has ended lets the widgets catch up before a test reads
        // them.
        world.settle();
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }
    // The assertion leaves only this helper. The test records the failure and goes on with its
    // next line.
    void ok(const QStringList& args) {
        const Result result = ctl(args);
        ASSERT_EQ(result.status, 0) << args.join(' ').toStdString() << ": " << result.err;
    }

    // Looked up anew on each call, so no test holds on to a row across a command. The result can
    // be null, and control() does not check for that.
    AppRow* row() const { return delegate->menuView()->row(kMusic); }
    template <class W>
    W* control(const char* name) const {
        return row()->findChild<W*>(name);
    }

    // Members are destroyed from the last to the first, so even without TearDown the bus would
    // outlive whatever is connected to it.
    PrivateSessionBus bus;
    UiWorld world;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<ControlService> service;
};

TEST_F(ControlFromCtl, TheOpenPanelShowsEachChangeAtOnce) {
    ok({"show"});
    ASSERT_TRUE(delegate->popover()->isVisible()) << "show opens the panel";
    ASSERT_NE(row(), nullptr);

    ok({"set", "music", "--volume", "50%"});
    EXPECT_EQ(control<QLabel>("percent")->text(), "50%");
    // The slider has 100 steps to the percent: 50% is 5000.
    EXPECT_EQ(control<QSlider>("volume")->value(), 5000);

    // Four options in one command, with the volume relative to the step before: 50% and 5 points
    // make 55%.
    ok({"set", "music", "--volume", "+5%", "--mute", "toggle", "--output", "USBHeadset", "--channels", "right"});
    EXPECT_EQ(control<QLabel>("percent")->text(), "55%");
    EXPECT_EQ(control<SymbolButton>("mute")->symbol(), "speaker.slash.fill");
    EXPECT_EQ(control<QComboBox>("outputPicker")->currentText(), "USB Headset");
    // The segments count from 0, which is stereo as the reset below shows; right is 2.
    EXPECT_EQ(control<SegmentedControl>("channels")->selected(), 2);

    auto* menu = delegate->menuView();
    ok({"output", "HDMIDisplay"});
    EXPECT_EQ(menu->findChild<QComboBox*>("devicePicker")->currentText(), "HDMI Display");
    ok({"keep", "off"});
    EXPECT_FALSE(menu->findChild<QCheckBox*>("keepOutput")->isChecked());

    // The row now differs from its defaults in all four settings, so each check below can fail if
    // the reset misses one.
    ok({"reset-apps"});
    EXPECT_EQ(control<QLabel>("percent")->text(), "100%");
    EXPECT_EQ(control<SymbolButton>("mute")->symbol(), "speaker.wave.2.fill");
    EXPECT_EQ(control<QComboBox>("outputPicker")->currentText(), "System output");
    EXPECT_EQ(control<SegmentedControl>("channels")->selected(), 0);
    EXPECT_TRUE(delegate->popover()->isVisible());
}

TEST_F(ControlFromCtl, StateChangedCarriesTheNewStatusOnlyWhenItChanged) {
    // A second named connection is a separate client to the bus, though it lives in the same
    // process.
    QDBusConnection listenerBus = QDBusConnection::connectToBus(bus.address(), "listener");
    SignalListener listener;
    ASSERT_TRUE(listenerBus.connect(ControlBus::kService, ControlBus::kPath, ControlBus::kInterface, "StateChanged",
                                    &listener, SLOT(stateChanged(QString))));

    // Timer ticks over an unchanged world notify the controller's observers, but nobody on the bus.
    for (int i = 0; i < 5; ++i) world.advance(AudioController::kRefreshInterval);
    // This round trip over the bus gives a signal sent by the ticks time to arrive before the list
    // is checked. It also shows that asking for the status sends none.
    ok({"status"});
    EXPECT_TRUE(listener.received.isEmpty());

    ok({"set", "org.example.Music", "--volume", "0.4"});
    for (int i = 0; i < 20 && listener.received.isEmpty(); ++i) world.settle();  // the signal crosses the bus
    // One command, one signal: a second one would fail here.
    ASSERT_EQ(listener.received.size(), 1);
    const auto status = nlohmann::json::parse(listener.received.front().toStdString());
    EXPECT_EQ(status["apps"][0]["key"], kMusic);
    // An exact comparison: the float 0.4 widened to a double would be 0.4000000059604645 and would
    // not match.
    EXPECT_EQ(status["apps"][0]["volume"], 0.4);
    QDBusConnection::disconnectFromBus("listener");
}

// Launch at login switched on in the system's own settings since start-up: the status reads it afresh.
TEST_F(ControlFromCtl, StatusReadsLaunchAtLoginAfresh) {
    ASSERT_FALSE(world.controller->launchAtLogin());
    // Changed behind the controller's back, after it has answered false, so a remembered answer
    // would fail the check below.
    world.loginItems.setStatus(LoginItemStatus::enabled);
    const Result result = ctl({"status", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["launchAtLogin"], true) << result.out;
}

TEST_F(ControlFromCtl, TheLiveInterfaceIsTheDocumentedOne) {
    QDBusMessage introspect = QDBusMessage::createMethodCall(ControlBus::kService, ControlBus::kPath,
                                                             "org.freedesktop.DBus.Introspectable", "Introspect");
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "introspector");
    // The call must not block: the reply comes from this thread's event loop, which settle() runs.
    // An error finishes the call too, hence the check of the reply type.
    QDBusPendingCall pending = client.asyncCall(introspect);
    while (!pending.isFinished()) world.settle();  // this process answers too
    const QDBusMessage reply = pending.reply();
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();

    QFile documented(QStringLiteral(QUAVELLA_SOURCE_DIR "/docs/local.quavella.Control1.xml"));
    ASSERT_TRUE(documented.open(QIODevice::ReadOnly));
    std::set<std::string> live = members(reply.arguments().value(0).toString());
    const std::set<std::string> doc = members(QString::fromUtf8(documented.readAll()));
    // QtDBus leaves a return value unnamed; the document names it.
    if (live.erase("method Status out:s:")) live.insert("method Status out:s:status");
    EXPECT_EQ(live, doc);
    // Two empty sets would be equal, so a document in which no member was recognised must not
    // pass.
    EXPECT_FALSE(doc.empty());
    QDBusConnection::disconnectFromBus("introspector");
}

}  // namespace
}  // namespace quavella::testing

#include "ControlServiceTest.moc"
