// The tray icon on StatusNotifier desktops, over a session bus of the test's own with a watcher in a
// process of its own (fake_status_notifier_watcher): registration with a watcher that runs, starts late,
// restarts, has no host or hangs; what hosts read (title, tooltip, pixmaps, the exported menu); and what
// their requests do to the panel.

#include "PrivateSessionBus.h"
#include "UiWorld.h"
#include "ui/panel/Symbols.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/PopoverWindow.h"
#include "ui/tray/DBusMenuExporter.h"
#include "ui/tray/DBusMenuLayoutItem.h"
#include "ui/tray/StatusNotifierItem.h"
#include "ui/tray/StatusNotifierToolTip.h"
#include "ui/tray/TrayContextMenu.h"
#include "ui/tray/TrayHost.h"
#include "ui/tray/TrayMenu.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>

namespace quavella::testing {
namespace {

// These names go over the bus as they stand. The item's name serves twice: as the interface of a
// direct call in callItem, and as the argument of Properties.GetAll in itemProperties.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// An exported layout as text, one item a line, like the tray menu's own tests: "(•)" a chosen radio
// item, "( )" one not chosen, "[off]" a disabled one, ">" one with a submenu, children indented.
QStringList outline(const QList<DBusMenuLayoutItem>& items, const QString& indent = {}) {
    // Built depth first, so an item's children follow it directly and shift the index of what
    // comes after them. Index 2 of the tray menu's outline is still its third item, because the
    // two before it have no children.
    QStringList lines;
    for (const DBusMenuLayoutItem& item : items) {
        const QVariantMap& p = item.properties;
        if (p.value("type").toString() == "separator") {
            // A separator gives one line and nothing else: its label, state and children are not
            // looked at.
            lines << indent + "---";
            continue;
        }
        QString line = indent;
        if (p.value("toggle-type").toString() == "radio") {
            // A radio item without a toggle-state reads as 0 and so counts as not chosen.
            line += p.value("toggle-state").toInt() == 1 ? "(•) " : "( ) ";
        }
        line += p.value("label").toString();
        if (p.value("children-display").toString() == "submenu") line += " >";
        // A missing "enabled" means enabled. Without the contains() test the absent value would
        // convert to false and mark such items "[off]".
        if (p.contains("enabled") && !p.value("enabled").toBool()) line += " [off]";
        lines << line << outline(item.children, indent + "  ");
    }
    return lines;
}

// Both ends of the bus live in this process: the utility that launch() starts, and a host
// connection that plays the desktop panel. Only the watcher is a separate process. A test starts
// the watcher, or leaves it out, then calls launch(), waits for a tray mode and talks to the
// utility through callItem, callMenu or the property helpers. tray(), popover() and the helpers
// built on them dereference the delegate, so launch() has to come first.
class StatusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so host stays empty and the test body does not run.
        // TearDown still does, and resetting a null delegate is harmless.
        if (!bus.start()) GTEST_SKIP() << "dbus-daemon is missing or did not start";
        // An optional, because the connection can be made only once the bus runs.
        host.emplace(bus.connect("host"));
        world.device("speakers");
        world.device("headset");
    }
    // The delegate goes first, while the world whose ports it was built from, the bus and the quit
    // counter its callback writes to still exist.
    void TearDown() override { delegate.reset(); }

    QProcess* startWatcher(const QStringList& arguments = {}) {
        return bus.run(QStringLiteral(QUAVELLA_FAKE_WATCHER), arguments, "ready");
    }

    // The default wait of a minute is far longer than any waitForMode here, so the fall-back to a
    // window cannot come in between. Tests that want the fall-back pass 300.
    void launch(int trayWaitMs = 60'000) {
        delegate = std::make_unique<AppDelegate>(world.ports(), "demo audio (no audio server found)");
        // The bus connection, the wait and the quit callback are all set before
        // applicationDidFinishLaunching, so they are in place when the start-up work runs. The
        // controller is fetched after it, and world then refers to the utility's own audio state.
        delegate->setSessionBus(bus.connect("utility"));
        delegate->setTrayWaitMs(trayWaitMs);
        // Stands in for really quitting, which would end the test program. A count, unlike a flag,
        // also shows a second request.
        delegate->setQuit([this] { ++quitCalls; });
        delegate->applicationDidFinishLaunching();
        world.controller = delegate->audio();
        world.settle();
    }

    TrayHost& tray() { return *delegate->trayHost(); }
    PopoverWindow& popover() { return *delegate->popover(); }
    bool waitForMode(TrayHost::Mode mode, int ms = 2000) {
        // Runs the event loop until the mode is reached and gives false once the time is up, so
        // the caller's assertion reports the failure.
        return QTest::qWaitFor([&] { return tray().mode() == mode; }, ms);
    }

    // A call from the host's connection; the utility answers in this thread, so events run meanwhile.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(tray().statusNotifierItem().serviceName(), path, interface, method);
        message.setArguments(arguments);
        // A plain QDBus::Block would stop the thread that has to answer, and the call would end in
        // its 5000 ms timeout instead of a reply.
        return host->call(message, QDBus::BlockWithGui, 5000);
    }
    QDBusMessage callItem(const QString& method, const QVariantList& arguments = {}) {
        return call(StatusNotifierItem::kPath, kItemInterface, method, arguments);
    }
    QDBusMessage callMenu(const QString& method, const QVariantList& arguments = {}) {
        return call(DBusMenuExporter::kPath, kMenuInterface, method, arguments);
    }
    QVariantMap itemProperties() {
        const QDBusMessage reply = call(StatusNotifierItem::kPath, "org.freedesktop.DBus.Properties", "GetAll",
                                        {QString(kItemInterface)});
        // An error reply becomes an empty map, so the caller's comparisons fail on missing values.
        return reply.type() == QDBusMessage::ReplyMessage ? qdbus_cast<QVariantMap>(reply.arguments().value(0))
                                                         : QVariantMap();
    }
    QStringList watcherItems() {
        QDBusMessage get = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = host->call(get, QDBus::BlockWithGui, 5000);
        // Properties.Get wraps its result in a variant, so the list is unwrapped first from the
        // reply and then from the QDBusVariant.
        return qdbus_cast<QStringList>(reply.arguments().value(0).value<QDBusVariant>().variant());
    }
    // The form in which the watcher lists an item: the service name followed directly by the
    // object path.
    QString registeredName() { return tray().statusNotifierItem().serviceName() + "/StatusNotifierItem"; }

    // The menu's whole layout and its revision.
    std::pair<uint, DBusMenuLayoutItem> layout() {
        // Item 0 is the root, -1 asks for all levels below it, and an empty list of names asks for
        // all properties.
        const QDBusMessage reply = callMenu("GetLayout", {0, -1, QStringList()});
        // EXPECT with an explicit return, because ASSERT macros cannot be used in a function that
        // returns a value. On failure the caller gets revision 0 and an item without children.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.type() != QDBusMessage::ReplyMessage) return {0, {}};
        return {reply.arguments().value(0).toUInt(), qdbus_cast<DBusMenuLayoutItem>(reply.arguments().value(1))};
    }

    // Declared first and so destroyed last, after the host connection and the delegate that use
    // it.
    PrivateSessionBus bus;
    std::optional<QDBusConnection> host;
    UiWorld world;
    std::unique_ptr<AppDelegate> delegate;
    int quitCalls = 0;
};

TEST_F(StatusNotifierTest, RegistersWithARunningWatcherAndShowsTitleTooltipAndPixmaps) {
    ASSERT_TRUE(startWatcher());
    // The time is printed for information only; the limit that can fail the test is the one in
    // waitForMode.
    QElapsedTimer clock;
    clock.start();
    launch();
    ASSERT_TRUE(waitForMode(TrayHost::Mode::statusNotifier));
    std::printf("registered %lld ms after start\n", static_cast<long long>(clock.elapsed()));
    // Comparing the whole list also catches an item that was registered twice.
    EXPECT_EQ(watcherItems(), QStringList{registeredName()});
    EXPECT_EQ(tray().xembedIcon(), nullptr);  // never Qt's own icon beside it

    const QVariantMap p = itemProperties();
    EXPECT_EQ(p.value("Title").toString(), "Quavella");
    EXPECT_EQ(p.value("Id").toString(), "quavella");
    EXPECT_EQ(p.value("Category").toString(), "Hardware");
    EXPECT_EQ(p.value("Status").toString(), "Active");
    // True would tell the host that the item offers only its menu, and a click would then open
    // that instead of calling Activate.
    EXPECT_FALSE(p.value("ItemIsMenu").toBool());
    EXPECT_EQ(qdbus_cast<QDBusObjectPath>(p.value("Menu")).path(), "/MenuBar");
    const auto tip = qdbus_cast<StatusNotifierToolTip>(p.value("ToolTip"));
    EXPECT_EQ(tip.title, "Quavella");
    // The second line is the audio description that launch() handed to the delegate.
    EXPECT_EQ(tip.description, "System output: speakers name\ndemo audio (no audio server found)");

    // Pixmaps in several sizes, each pixel as A, R, G, B bytes.
    const auto pixmaps = qdbus_cast<QList<StatusNotifierPixmap>>(p.value("IconPixmap"));
    QList<int> sizes;
    for (const StatusNotifierPixmap& pixmap : pixmaps) {
        sizes << pixmap.width;
        EXPECT_EQ(pixmap.height, pixmap.width);
        EXPECT_EQ(pixmap.argb.size(), pixmap.width * pixmap.height * 4);
    }
    // The order matters as well as the sizes: pixmaps[1] is taken below as the one of 22 pixels,
    // which holds 22 * 22 * 4 = 1936 bytes.
    EXPECT_EQ(sizes, (QList<int>{16, 22, 24, 32, 48, 64}));
    // A ratio of 1.0 keeps the picture at 22 real pixels even when the tests run at another scale
    // factor, so it can be compared pixel by pixel with what was sent.
    const QImage drawn =
        Symbols::trayIcon().pixmap(QSize(22, 22), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    const StatusNotifierPixmap& sent = pixmaps[1];
    int opaque = 0;
    // Rows follow each other without padding. Pixel 45 is x = 45 % 22 = 1, y = 45 / 22 = 2, and
    // its four bytes start at 180.
    for (int i = 0; i < 22 * 22; ++i) {
        const QRgb pixel = drawn.pixel(i % 22, i / 22);
        // The cast matters where char is signed: an alpha of 255 would otherwise read as -1 and
        // never match qAlpha.
        const auto byte = [&](int k) { return static_cast<unsigned char>(sent.argb[i * 4 + k]); };
        ASSERT_EQ(byte(0), qAlpha(pixel)) << i;
        ASSERT_EQ(byte(1), qRed(pixel)) << i;
        ASSERT_EQ(byte(2), qGreen(pixel)) << i;
        ASSERT_EQ(byte(3), qBlue(pixel)) << i;
        opaque += qAlpha(pixel) == 255;
    }
    // Two fully transparent pictures would pass the comparison above, so some solid pixels are
    // required too.
    EXPECT_GT(opaque, 20);

    // Scrolling over the icon is answered and changes nothing.
    const auto before = world.controller->defaultOutputUID();
    EXPECT_EQ(callItem("Scroll", {120, QStringLiteral("vertical")}).type(), QDBusMessage::ReplyMessage);
    world.settle();
    EXPECT_EQ(world.controller->defaultOutputUID(), before);
    EXPECT_TRUE(world.controller->settings().empty());
}

TEST_F(StatusNotifierTest, AWatcherThatStartsLaterGetsTheItemAndTheWindowGoes) {
    launch(300);
    EXPECT_EQ(tray().mode(), TrayHost::Mode::waiting);
    ASSERT_TRUE(waitForMode(TrayHost::Mode::none));  // no tray yet: the panel is a window meanwhile
    EXPECT_TRUE(popover().isVisible());
    EXPECT_EQ(popover().mode(), PopoverWindow::Mode::window);

    ASSERT_TRUE(startWatcher());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitForMode(TrayHost::Mode::statusNotifier, 1000));
    std::printf("registered %lld ms after the watcher started\n", static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(watcherItems(), QStringList{registeredName()});
    EXPECT_FALSE(popover().isVisible());
    EXPECT_EQ(popover().mode(), PopoverWindow::Mode::popup);
}

TEST_F(StatusNotifierTest, RegistersAgainWithARestartedWatcher) {
    QProcess* first = startWatcher();
    ASSERT_TRUE(first);
    launch(60'000);
    ASSERT_TRUE(waitForMode(TrayHost::Mode::statusNotifier));

    PrivateSessionBus::stop(*first);
    // The long wait given to launch() keeps the mode at waiting while the second watcher starts.
    // With a short one it could already have moved on to none.
    ASSERT_TRUE(waitForMode(TrayHost::Mode::waiting, 1000));
    ASSERT_TRUE(startWatcher());
    ASSERT_TRUE(waitForMode(TrayHost::Mode::statusNotifier, 1000));
    EXPECT_EQ(watcherItems(), QStringList{registeredName()});
}

TEST_F(StatusNotifierTest, AWatcherWithoutAHostIsNoTrayUntilAHostComes) {
    ASSERT_TRUE(startWatcher({"--no-host"}));
    launch(300);
    ASSERT_TRUE(waitForMode(TrayHost::Mode::none));
    EXPECT_EQ(watcherItems(), QStringList{registeredName()});  // registered, but nobody shows it
    EXPECT_EQ(popover().mode(), PopoverWindow::Mode::window);

    QDBusMessage hostArrives = QDBusMessage::createMethodCall(
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
        "RegisterStatusNotifierHost");
    hostArrives << QStringLiteral("org.kde.StatusNotifierHost-test");
    host->call(hostArrives, QDBus::BlockWithGui, 5000);
    // Nothing is launched or registered again here: the arrival of a host alone has to turn the
    // existing registration into a tray.
    ASSERT_TRUE(waitForMode(TrayHost::Mode::statusNotifier, 1000));
    EXPECT_EQ(popover().mode(), PopoverWindow::Mode::popup);
}

TEST_F(StatusNotifierTest, AStoppedWatcherNeverHoldsUpTheMainThread) {
    QProcess* watcher = startWatcher();
    // A stopped process keeps its connection and its bus name but answers nothing. That differs
    // from a watcher that is gone, since the utility still finds someone to register with.
    ASSERT_TRUE(watcher);
    ::kill(static_cast<pid_t>(watcher->processId()), SIGSTOP);

    // Turns of the event loop are timed while the utility starts, registers and gives up waiting.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        // Each tick measures the time since the last one. Normally that is about 5 ms; a call that
        // blocked this thread for 200 ms would show up as one gap of about 200.
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    // The clock has to run before the first tick, as restart() on a timer never started gives an
    // undefined result. Both start before launch() so that the start-up is measured too.
    sinceTick.start();
    ticks.start(5);
    launch(300);
    // EXPECT, not ASSERT, so that a failure here still lets the test reach SIGCONT and wake the
    // watcher.
    EXPECT_TRUE(waitForMode(TrayHost::Mode::none, 2000));  // the hung panel shows nothing: a window
    QTest::qWait(300);
    ticks.stop();
    std::printf("longest gap between event-loop turns: %lld ms\n", static_cast<long long>(longestGap));
    EXPECT_LT(longestGap, 150);

    // The panel comes back: the registration it had queued goes through, and the window goes.
    ::kill(static_cast<pid_t>(watcher->processId()), SIGCONT);
    EXPECT_TRUE(waitForMode(TrayHost::Mode::statusNotifier, 2000));
    EXPECT_EQ(popover().mode(), PopoverWindow::Mode::popup);
}

TEST_F(StatusNotifierTest, ActivateOpensThePanelAtThePointAndASecondOneClosesIt) {
    ASSERT_TRUE(startWatcher());
    launch();
    ASSERT_TRUE(waitForMode(TrayHost::Mode::statusNotifier));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = popover().size();
    // The expected positions depend on this width. For a point at x = 500 the left edge is 500 -
    // 210 = 290.
    ASSERT_EQ(size.width(), 420);

    const auto activate = [&](const char* method, int x, int y) {
        EXPECT_EQ(callItem(method, {x, y}).type(), QDBusMessage::ReplyMessage);
        world.settle();
    };
    activate("Activate", 500, 30);
    ASSERT_TRUE(popover().isVisible());
    // The top edge is one pixel below the point, 31 for y = 30.
    EXPECT_EQ(popover().pos(), QPoint(500 - size.width() / 2, 31));  // centred under the point
    activate("Activate", 500, 30);
    EXPECT_FALSE(popover().isVisible());

    // QRect::right() and bottom() are the last pixels inside, hence the + 1 to reach the edge. On
    // an area 1920 wide that starts at 0, the limit is 1919 + 1 - 8 - 420 = 1492. The third point,
    // x = 1917, would centre the panel at 1707 and is pulled back to that. Near the bottom the
    // panel is placed by its lower edge instead.
    const struct {
        QPoint at;
        QPoint expected;
    } cases[] = {
        {{0, 0}, {area.right() + 1 - 8 - size.width(), area.top() + 8}},          // the host knows no point
        {{5000, 5000}, {area.right() + 1 - 8 - size.width(), area.top() + 8}},    // a point on no screen
        {{area.right() - 2, 20}, {area.right() + 1 - 8 - size.width(), 21}},      // 8 from the screen's edge
        {{300, area.bottom() - 2}, {300 - size.width() / 2, area.bottom() + 1 - 8 - size.height()}},  // a bottom panel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("at %1,%2").arg(c.at.x()).arg(c.at.y()).toStdString());
        QTest::qWait(350);  // past the guard against the click that closed the pop-up
        // SecondaryActivate has to toggle the panel just as Activate does, so each round opens and
        // closes it with the same call.
        activate("SecondaryActivate", c.at.x(), c.at.y());
        ASSERT_TRUE(popover().isVisible());
        EXPECT_EQ(popover().pos(), c.expected);
        activate("SecondaryActivate", c.at.x(), c.at.y());
        EXPECT_FALSE(popover().isVisible());
    }
}

TEST_F(StatusNotifierTest, TheHostsActivationTokenGoesWithTheNextActivation) {
    ASSERT_TRUE(startWatcher());
    launch();
    ASSERT_TRUE(waitForMode(TrayHost::Mode::statusNotifier));
    // Argument 1 of toggleRequested is the token. The spy is made before the calls, as it records
    // only what is emitted afterwards.
    QSignalSpy toggles(&tray(), &TrayHost::toggleRequested);
    // The token arrives in a call of its own ahead of the click, so the utility has to keep it
    // until the next Activate.
    callItem("ProvideXdgActivationToken", {QStringLiteral("token-from-the-panel")});
    callItem("Activate", {500, 30});
    callItem("Activate", {500, 30});
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggles.size() == 2; }, 2000));
    EXPECT_EQ(toggles[0][1].toString(), "token-from-the-panel");
    EXPECT_EQ(toggles[1][1].toString(), "");  // used once
}

TEST_F(StatusNotifierTest, TheExportedMenuHasTheTrayMenuAndCarriesChoicesOut) {
    // The underscore is there for the labels: in a dbusmenu label a single one marks the access
    // key, so a real one has to be sent doubled, as the outline below expects.
    world.device("Bang_Olufsen");
    ASSERT_TRUE(startWatcher());
    launch();
    ASSERT_TRUE(waitForMode(TrayHost::Mode::statusNotifier));
    const QVariantMap p = itemProperties();
    ASSERT_EQ(qdbus_cast<QDBusObjectPath>(p.value("Menu")).path(), DBusMenuExporter::kPath);

    auto [revision, root] = layout();
    // Counts top-level items only: Open, a separator, the output submenu, a separator and Quit.
    // The devices are children of the third.
    ASSERT_EQ(root.children.size(), 5);
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties.value("children-display").toString(), "submenu");
    EXPECT_EQ(outline(root.children),
              (QStringList{"Open", "---", "System output: speakers name >", "  (•) speakers name",
                           "  ( ) headset name", "  ( ) Bang__Olufsen name", "---", "Quit"}));

    // Nothing changed: the host is told it may show what it has.
    EXPECT_FALSE(callMenu("AboutToShow", {0}).arguments().value(0).toBool());

    // Choosing a device switches the system output; the layout follows with a new revision.
    QSignalSpy updates(&tray().menuExporter(), &DBusMenuExporter::layoutUpdated);
    // The second device in the output submenu. The id is used again after the switch, so it has to
    // survive the layout update.
    const int headset = root.children[2].children[1].id;
    // The arguments are the item, the kind of event, its data as a variant and a timestamp. The 0u
    // matters: a plain 0 would travel as a signed integer and change the call's signature.
    EXPECT_EQ(callMenu("Event", {headset, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())),
                                 0u}).type(),
              QDBusMessage::ReplyMessage);
    world.settle();
    EXPECT_EQ(world.controller->defaultOutputUID(), "headset");
    // One choice may announce only one update, and that signal has to carry the revision GetLayout
    // then returns.
    ASSERT_EQ(updates.size(), 1);
    auto [newRevision, newRoot] = layout();
    EXPECT_GT(newRevision, revision);
    EXPECT_EQ(updates[0][0].toUInt(), newRevision);
    EXPECT_EQ(outline(newRoot.children)[2], "System output: headset name >");

    // Properties one by one and by group; an unknown item is an error, not a crash.
    EXPECT_EQ(callMenu("GetProperty", {headset, QStringLiteral("toggle-state")})
                  .arguments().value(0).value<QDBusVariant>().variant().toInt(),
              1);
    // The list is wrapped with fromValue so that it goes out as an array of integers. The unknown
    // 999 does not fail a group request, while the single requests below answer it with an error.
    const QDBusMessage group = callMenu("GetGroupProperties", {QVariant::fromValue(QList<int>{TrayMenu::kOpen, 999}),
                                                               QStringList{"label"}});
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(group.signature(), "a(ia{sv})");
    EXPECT_EQ(callMenu("GetProperty", {999, QStringLiteral("label")}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(callMenu("GetLayout", {999, -1, QStringList()}).type(), QDBusMessage::ErrorMessage);

    // "Open" opens the panel; "Quit" quits.
    callMenu("Event", {TrayMenu::kOpen, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    world.settle();
    EXPECT_TRUE(popover().isVisible());
    callMenu("Event", {TrayMenu::kQuit, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    world.settle();
    EXPECT_EQ(quitCalls, 1);
}

TEST_F(StatusNotifierTest, ContextMenuShowsTheTrayMenuUnderThePoint) {
    ASSERT_TRUE(startWatcher());
    launch();
    ASSERT_TRUE(waitForMode(TrayHost::Mode::statusNotifier));
    callItem("ContextMenu", {200, 40});
    world.settle();
    TrayContextMenu* menu = delegate->contextMenu();
    ASSERT_TRUE(menu->isVisible());
    // The top edge is at 40 + 1, and half the menu's own width lies on either side of x = 200.
    EXPECT_EQ(menu->pos(), QPoint(200 - menu->width() / 2, 41));  // centred under it, not over the icon
    EXPECT_FALSE(popover().isVisible());
    menu->close();
}

// Works on the exporter directly, outside the fixture, so it also runs where no dbus-daemon is
// found and the other tests are skipped.
TEST(DBusMenuLayout, DepthAndNamedPropertiesLimitWhatIsSent) {
    UiWorld world;
    world.device("speakers");
    world.start();
    TrayMenu menu(world.controller, {}, {});
    DBusMenuExporter exporter(menu, QDBusConnection(QString()));  // no bus: the layout alone
    EXPECT_FALSE(exporter.exported());

    // The arguments are the item to start from, the number of levels below it and the property
    // names wanted, where an empty list means no filter.
    const auto top = exporter.layout(0, 1, {});
    ASSERT_TRUE(top);
    ASSERT_EQ(top->children.size(), 5);
    EXPECT_TRUE(top->children[2].children.isEmpty());  // one level only
    const auto labels = exporter.layout(TrayMenu::kOutput, -1, {"label"});
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->properties.keys(), QStringList{"label"});
    // The filter holds for the children too, not just for the item asked for.
    EXPECT_EQ(labels->children[0].properties.keys(), QStringList{"label"});
    // Depth 0 gives the item alone, although the output submenu has a device in it.
    EXPECT_EQ(exporter.layout(TrayMenu::kOutput, 0, {})->children.size(), 0);
    // An unknown id gives an empty result, which GetLayout in the test above meets as an error
    // reply.
    EXPECT_FALSE(exporter.layout(12345, -1, {}));
    EXPECT_FALSE(exporter.event(12345, "clicked"));
    EXPECT_FALSE(exporter.refresh());  // nothing changed
}

}  // namespace
}  // namespace quavella::testing
