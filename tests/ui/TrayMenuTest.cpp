// The tray icon's menu: its entries from the controller, choices by id, the QMenu that shows it, and
// the shell's handling of the icon's clicks.

#include "UiWorld.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/PopoverWindow.h"
#include "ui/tray/TrayContextMenu.h"
#include "ui/tray/TrayHost.h"
#include "ui/tray/TrayMenu.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace quavella::testing {
namespace {

// The menu as text, one entry a line, for comparing whole menus: "(•)" a chosen radio entry, "( )" one
// not chosen, "[off]" a disabled entry, children indented.
QStringList outline(const std::vector<TrayMenuEntry>& entries, const QString& indent = {}) {
    QStringList lines;
    for (const TrayMenuEntry& e : entries) {
        if (e.kind == TrayMenuEntry::Kind::separator) {
            lines << indent + "---";
            continue;
        }
        QString line = indent + (e.radio ? (e.checked ? "(•) " : "( ) ") : "") + e.label;
        if (!e.enabled) line += " [off]";
        lines << line;
        lines << outline(e.children, indent + "  ");
    }
    return lines;
}

const TrayMenuEntry* entryNamed(const std::vector<TrayMenuEntry>& entries, const QString& label) {
    for (const TrayMenuEntry& e : entries) {
        if (e.label == label) return &e;
        if (const TrayMenuEntry* inner = entryNamed(e.children, label)) return inner;
    }
    return nullptr;
}

class TrayMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        speakers = world.device("speakers");
        headset = world.device("headset");
        world.start();
        menu = std::make_unique<TrayMenu>(world.controller, [this] { ++opened; }, [this] { ++quits; });
    }

    UiWorld world;
    AudioObjectID speakers = 0;
    AudioObjectID headset = 0;
    std::unique_ptr<TrayMenu> menu;
    int opened = 0;
    int quits = 0;
};

TEST_F(TrayMenuTest, OpenTheSystemOutputAsASubmenuAndQuit) {
    EXPECT_EQ(outline(menu->entries()), (QStringList{"Open", "---", "System output: speakers name",
                                                     "  (•) speakers name", "  ( ) headset name", "---", "Quit"}));
    EXPECT_TRUE(menu->activate(TrayMenu::kOpen));
    EXPECT_TRUE(menu->activate(TrayMenu::kQuit));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(TrayMenuTest, ChoosingADeviceSwitchesTheSystemOutputAndIdsStayWithTheirDevices) {
    const int headset = entryNamed(menu->entries(), "headset name")->id;
    EXPECT_TRUE(menu->activate(headset));
    world.settle();
    EXPECT_EQ(world.controller->defaultOutputUID(), "headset");
    EXPECT_EQ(world.controller->preferredOutputUID(), "headset");  // a choice, like the panel's picker
    EXPECT_EQ(outline(menu->entries())[2], "System output: headset name");

    // A device that comes and one that goes: ids are kept and never reused.
    const int speakersEntry = entryNamed(menu->entries(), "speakers name")->id;
    world.server.removeDevice(speakers);
    world.device("dock");
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    const auto now = menu->entries();
    EXPECT_EQ(entryNamed(now, "headset name")->id, headset);
    EXPECT_EQ(entryNamed(now, "speakers name"), nullptr);
    const int dock = entryNamed(now, "dock name")->id;
    EXPECT_NE(dock, speakersEntry);
    EXPECT_FALSE(menu->activate(speakersEntry));  // chosen in a menu shown before it went: nothing happens
    EXPECT_EQ(world.controller->defaultOutputUID(), "headset");
    for (int notAChoice : {TrayMenu::kOutput, TrayMenu::kNoDevices, TrayMenu::kSeparatorAfterOpen, 9999}) {
        EXPECT_FALSE(menu->activate(notAChoice)) << notAChoice;
    }
}

TEST_F(TrayMenuTest, WithoutDevicesOrDefaultTheSubmenuSaysSo) {
    world.server.setUnreadable(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    ASSERT_FALSE(world.controller->defaultOutputUID());
    EXPECT_EQ(outline(menu->entries())[2], "System output");  // nothing chosen
    EXPECT_EQ(outline(menu->entries())[3], "  ( ) speakers name");

    world.server.removeDevice(speakers);
    world.server.removeDevice(headset);
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    EXPECT_EQ(outline(menu->entries()),
              (QStringList{"Open", "---", "System output", "  No output devices [off]", "---", "Quit"}));
}

TEST_F(TrayMenuTest, ContextMenuShowsTheEntriesAndHandsChoicesBack) {
    world.server.addDevice(SimDeviceSetup{0, "bo", "Bang & Olufsen", {2}, {}});
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    TrayContextMenu qmenu(*menu);
    const QList<QAction*> top = qmenu.actions();
    ASSERT_EQ(top.size(), 5);
    EXPECT_EQ(top[0]->text(), "Open");
    EXPECT_TRUE(top[1]->isSeparator());
    ASSERT_NE(top[2]->menu(), nullptr);
    EXPECT_EQ(top[2]->text(), "System output: speakers name");
    EXPECT_EQ(top[4]->text(), "Quit");

    const QList<QAction*> devices = top[2]->menu()->actions();
    ASSERT_EQ(devices.size(), 3);
    EXPECT_TRUE(devices[0]->isChecked());
    EXPECT_EQ(devices[2]->text(), "Bang && Olufsen");  // shown as "Bang & Olufsen", no mnemonic
    EXPECT_TRUE(devices[2]->isCheckable());

    devices[2]->trigger();
    world.settle();
    EXPECT_EQ(world.controller->defaultOutputUID(), "bo");
    top[0]->trigger();
    EXPECT_EQ(opened, 1);

    // Opening again shows the new choice; an unchanged menu keeps its actions.
    emit qmenu.aboutToShow();
    const QList<QAction*> again = qmenu.actions()[2]->menu()->actions();
    EXPECT_TRUE(again[2]->isChecked());
    EXPECT_FALSE(again[0]->isChecked());
    const QList<QAction*> kept = qmenu.actions();
    emit qmenu.aboutToShow();
    EXPECT_EQ(qmenu.actions(), kept);
    qmenu.actions()[4]->trigger();
    EXPECT_EQ(quits, 1);
}

// A device named longer than the screen is wide: the menu and its submenu stay within the room given,
// the name cut in the middle; short labels stay whole.
TEST_F(TrayMenuTest, ContextMenuFitsWithinTheRoomGiven) {
    QString wide;
    while (QFontMetrics(QApplication::font()).horizontalAdvance(wide) < 2000) wide += "Wide ";
    world.server.addDevice(SimDeviceSetup{0, "wide", (wide + "end").toStdString(), {2}, {}});
    world.advance(AudioController::kRefreshInterval);
    world.controller->selectSystemOutput("wide");
    world.settle();
    TrayContextMenu qmenu(*menu);
    ASSERT_GT(qmenu.sizeHint().width(), 2000);  // whole, before it knows its room
    qmenu.fitWithin(600);
    qmenu.refresh();
    EXPECT_LE(qmenu.sizeHint().width(), 600);
    QMenu* devices = qmenu.actions()[2]->menu();
    EXPECT_LE(devices->sizeHint().width(), 600);
    const QString label = devices->actions().back()->text();
    EXPECT_TRUE(label.startsWith("Wide Wide") && label.endsWith("end") && label.contains(QChar(0x2026)))
        << label.toStdString();
    EXPECT_EQ(qmenu.actions()[0]->text(), "Open");
    EXPECT_EQ(devices->actions()[0]->text(), "speakers name");
}

TEST(TrayIconClicks, ClicksToggleThePanelAndTheMenuOpensAndQuits) {
    UiWorld world;
    world.device("speakers");
    AppDelegate delegate(world.ports());
    delegate.setTrayWaitMs(60'000);
    int quits = 0;
    delegate.setQuit([&] { ++quits; });
    delegate.applicationDidFinishLaunching();
    world.controller = delegate.audio();
    world.settle();

    // What the icon reports, as the tray host passes it on: a click, or a middle click, at the icon.
    const auto click = [&] {
        emit delegate.trayHost()->toggleRequested(QRect(600, 0, 24, 24), {});
        world.settle();
    };
    click();
    EXPECT_TRUE(delegate.popover()->isVisible());
    EXPECT_EQ(delegate.popover()->pos().y(), 24);  // under the icon
    click();
    EXPECT_FALSE(delegate.popover()->isVisible());
    click();  // the click that closed the pop-up arrives after it closed: it must not reopen it
    EXPECT_FALSE(delegate.popover()->isVisible());
    QTest::qWait(350);
    click();
    EXPECT_TRUE(delegate.popover()->isVisible());
    click();

    delegate.contextMenu()->actions().front()->trigger();  // "Open"
    world.settle();
    EXPECT_TRUE(delegate.popover()->isVisible());
    delegate.contextMenu()->actions().back()->trigger();  // "Quit"
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace quavella::testing
