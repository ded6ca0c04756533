#include "UiWorld.h"
#include "ui/panel/AppRow.h"
#include "ui/panel/MenuView.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/PopoverWindow.h"
#include "ui/tray/StatusNotifierItem.h"
#include "ui/tray/TrayHost.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quavella::testing {
namespace {

// Counts the resizes a widget gets.
class ResizeCounter : public QObject {
public:
    explicit ResizeCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) ++count;
        return false;
    }
};

TEST(PopoverFit, TakesOnlyARealNonZeroChange) {
    PopoverWindow popover;
    popover.resize(420, 300);
    const struct {
        QSize fitting;
        bool changes;
    } cases[] = {
        {{420, 300}, false},  // the same size
        {{0, 300}, false},    // zero in either direction never shrinks it to nothing
        {{420, 0}, false},
        {{-1, -1}, false},
        {{420, 360}, true},
        {{400, 360}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fitting.width() * 10000 + c.fitting.height());
        const QSize before = popover.size();
        EXPECT_EQ(popover.fitToContent(c.fitting), c.changes);
        EXPECT_EQ(popover.size(), c.changes ? c.fitting : before);
    }
}

TEST(PopoverPlacement, UnderTheAnchorOnItsScreenOrTopRight) {
    const QRect screen(0, 0, 1280, 800);
    const QSize size(420, 300);
    const struct {
        QRect anchor;
        QPoint expected;
    } cases[] = {
        {QRect(600, 0, 24, 24), QPoint(402, 24)},    // centred under an icon in the top bar
        {QRect(1256, 0, 24, 24), QPoint(852, 24)},   // an icon in the right corner: 8 from the edge
        {QRect(0, 0, 24, 24), QPoint(8, 24)},        // and in the left corner
        {QRect(600, 776, 24, 24), QPoint(402, 476)}, // a bottom panel: above the icon
        {QRect(1270, 790, 10, 10), QPoint(852, 490)}, // an icon in the bottom corner: above, 8 from the edge
        {QRect(700, 30, 1, 1), QPoint(490, 31)},     // a point the tray gave
        {QRect(700, 0, 1, 1), QPoint(490, 8)},       // a point at the very top: 8 down, still below it
        {QRect(), QPoint(1280 - PopoverWindow::kScreenMargin - 420, PopoverWindow::kScreenMargin)},  // nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("anchor %1,%2").arg(c.anchor.x()).arg(c.anchor.y()).toStdString());
        const QPoint at = PopoverWindow::placement(size, c.anchor, screen);
        EXPECT_EQ(at, c.expected);
        const QRect placed(at, size);
        EXPECT_TRUE(screen.adjusted(8, 8, -8, -8).contains(placed));
        EXPECT_FALSE(placed.intersects(c.anchor));  // never over the icon
    }
    // Too tall for either side: on the side with more room, kept on the screen.
    EXPECT_EQ(PopoverWindow::placement(QSize(420, 700), QRect(700, 300, 1, 1), screen), QPoint(490, 92));
    // A screen whose available area does not start at the origin.
    EXPECT_EQ(PopoverWindow::placement(size, QRect(), QRect(1280, 30, 1920, 1050)),
              QPoint(1280 + 1920 - PopoverWindow::kScreenMargin - 420, 30 + PopoverWindow::kScreenMargin));
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.device("speakers");
        world.app(10, "org.example.Player", "Player");
        delegate = std::make_unique<AppDelegate>(world.ports(), "demo audio (no audio server found)");
        delegate->setTrayWaitMs(60'000);  // the offscreen platform never has a tray
        delegate->applicationDidFinishLaunching();
        world.controller = delegate->audio();
        world.settle();
    }
    void TearDown() override { delegate.reset(); }

    PopoverWindow& popover() { return *delegate->popover(); }

    UiWorld world;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ShellTest, TooltipSaysWhatPlaysWhereAndWhyTheAudioIsADemo) {
    EXPECT_EQ(delegate->toolTip(), QStringLiteral("Quavella\nSystem output: speakers name\n"
                                                  "demo audio (no audio server found)"));
    const StatusNotifierToolTip& tip = delegate->trayHost()->statusNotifierItem().toolTip();
    EXPECT_EQ(tip.title, QStringLiteral("Quavella"));
    EXPECT_EQ(tip.description, QStringLiteral("System output: speakers name\ndemo audio (no audio server found)"));
    EXPECT_FALSE(delegate->trayHost()->statusNotifierItem().iconPixmap().isEmpty());

    // The system output follows the system; a name is text, never markup, for hosts that read markup.
    world.server.addDevice(SimDeviceSetup{0, "bo", "Bang & <b>Olufsen</b>", {2}, {}});
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    world.controller->selectSystemOutput("bo");
    world.settle();
    EXPECT_EQ(delegate->toolTip(), QStringLiteral("Quavella\nSystem output: Bang & <b>Olufsen</b>\n"
                                                  "demo audio (no audio server found)"));
    EXPECT_EQ(tip.description,
              QStringLiteral("System output: Bang &amp; &lt;b&gt;Olufsen&lt;/b&gt;\ndemo audio (no audio server found)"));
}

// A backend that loses its server says so on a line of its own, and says so again when the server is back.
TEST_F(ShellTest, TooltipFollowsTheBackendsNote) {
    const StatusNotifierItem& item = delegate->trayHost()->statusNotifierItem();
    QSignalSpy changed(&item, &StatusNotifierItem::toolTipChanged);
    delegate->setBackendNote("PipeWire (server not reachable; reconnecting)");
    EXPECT_EQ(delegate->toolTip(),
              QStringLiteral("Quavella\nSystem output: speakers name\nPipeWire (server not reachable; reconnecting)"));
    EXPECT_EQ(item.toolTip().description,
              QStringLiteral("System output: speakers name\nPipeWire (server not reachable; reconnecting)"));
    delegate->setBackendNote("PipeWire");
    EXPECT_EQ(item.toolTip().title, QStringLiteral("Quavella"));
    EXPECT_EQ(item.toolTip().description, QStringLiteral("System output: speakers name\nPipeWire"));
    delegate->setBackendNote("PipeWire");  // unchanged: hosts are not asked to read it again
    world.advance(AudioController::kRefreshInterval);  // nor after a refresh that changed nothing
    world.settle();
    EXPECT_EQ(changed.count(), 2);
}

// Closed with Escape while the pointer rests on a button, the panel opens again without its hover shade.
TEST_F(ShellTest, HoverShadeIsGoneWhenThePanelOpensAgain) {
    delegate->showPopover();
    world.settle();
    auto* mute = delegate->menuView()->row("org.example.Player")->findChild<QWidget*>("mute");
    const QImage plain = mute->grab().toImage();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), mute->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(mute, &enter);
    ASSERT_NE(mute->grab().toImage(), plain);  // shaded under the pointer

    QTest::keyClick(popover().windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_FALSE(popover().isVisible());
    QTest::qWait(350);  // past the guard against the click that closed it
    delegate->showPopover();
    world.settle();
    ASSERT_TRUE(popover().isVisible());
    EXPECT_EQ(mute->grab().toImage(), plain);
}

TEST_F(ShellTest, ToggleOpensAFittedPopupAndClosesIt) {
    EXPECT_FALSE(popover().isVisible());
    delegate->togglePopover();
    world.settle();
    EXPECT_TRUE(popover().isVisible());
    EXPECT_EQ(popover().windowType(), Qt::Popup);
    EXPECT_EQ(popover().size(), delegate->menuView()->fittingSize());
    EXPECT_EQ(popover().width(), 420);

    delegate->togglePopover();
    EXPECT_FALSE(popover().isVisible());
}

TEST_F(ShellTest, BurstOfChangesRefitsOnceToTheNewSize) {
    ResizeCounter resizes(&popover());  // resizes reach a widget on screen only
    const QSize before = popover().size();
    for (int i = 0; i < 3; ++i) world.app(20 + i, "org.example.More" + std::to_string(i), "More");
    world.advance(AudioController::kRefreshInterval);
    world.set("org.example.Player", [](AppSetting& s) { s.volume = 0.5f; });
    world.settle();
    EXPECT_EQ(popover().size(), delegate->menuView()->fittingSize());
    EXPECT_EQ(popover().height(), before.height() + 3 * MenuView::kHeightPerApp);

    delegate->showPopover();
    world.settle();
    resizes.count = 0;
    world.app(30, "org.example.Last", "Last");
    world.advance(AudioController::kRefreshInterval);
    world.set("org.example.Player", [](AppSetting& s) { s.volume = 0.25f; });
    world.settle();
    EXPECT_EQ(resizes.count, 1);  // several deferred fits, one of them finds a new size
    EXPECT_EQ(popover().height(), before.height() + 4 * MenuView::kHeightPerApp);

    world.advance(AudioController::kRefreshInterval);  // nothing changed
    world.settle();
    EXPECT_EQ(resizes.count, 1);
}

// Launch at login switched on elsewhere while the panel was closed, unreported: opening the panel shows it.
TEST_F(ShellTest, OpeningThePanelShowsLaunchAtLoginAsItIsNow) {
    auto* toggle = delegate->menuView()->findChild<QCheckBox*>("launchAtLogin");
    ASSERT_FALSE(toggle->isChecked());
    world.loginItems.setStatus(LoginItemStatus::enabled);
    delegate->showPopover();
    world.settle();
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(ShellTest, EscapeInAnOpenPickerClosesOnlyTheList) {
    delegate->showPopover();
    world.settle();
    ASSERT_TRUE(popover().isVisible());
    auto* picker = delegate->menuView()->row("org.example.Player")->findChild<QComboBox*>("outputPicker");
    picker->showPopup();
    ASSERT_TRUE(picker->view()->isVisible());

    QTest::keyClick(popover().windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(picker->view()->isVisible());
    EXPECT_TRUE(popover().isVisible());

    QTest::keyClick(popover().windowHandle(), Qt::Key_Escape);  // now the panel itself
    QCoreApplication::processEvents();
    EXPECT_FALSE(popover().isVisible());
}

TEST(ShellWithoutTray, OpensAsAWindowAfterTheWait) {
    UiWorld world;
    world.device("speakers");
    AppDelegate delegate(world.ports());
    delegate.setTrayWaitMs(100);
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.popover()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.popover()->isVisible(); }, 5000));
    world.settle();
    EXPECT_EQ(delegate.popover()->mode(), PopoverWindow::Mode::window);
    EXPECT_TRUE(delegate.popover()->isWindow());
    EXPECT_NE(delegate.popover()->windowType(), Qt::Popup);
    EXPECT_EQ(delegate.popover()->width(), 420);
}

}  // namespace
}  // namespace quavella::testing
