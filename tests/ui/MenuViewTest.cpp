/*
 * Puts a MenuView on a simulated controller world and checks what the user would see: sizes,
 * notices, the output picker, dividers, the error text, reset and quit. A test changes the world
 * or clicks a control, then lets pending events run before it reads the widgets, because the view
 * renders after a notification and not inside it. Tests on the fixture call start() before they
 * touch view, which is null until then, and add further devices or apps before that call. The
 * others build a world and a view of their own.
 */
#include "MenuFixture.h"
#include "Snapshots.h"
#include "ui/panel/Fonts.h"
#include "ui/panel/SymbolButton.h"
#include "ui/panel/WrappingLabel.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace quavella::testing {
namespace {

using MenuViewTest = MenuFixture;

// Pids from 100 and ids ending in Extra0, Extra1 and so on keep these apps apart from the
// fixture's Player, which has pid 10. A count of 0 adds nothing.
void addPlayers(UiWorld& world, int count) {
    for (int i = 0; i < count; ++i) {
        world.app(100 + i, "org.example.Extra" + std::to_string(i), "Extra " + std::to_string(i));
    }
}

TEST(MenuViewLayout, DemoWorldRendersAtFixedWidth) {
    UiWorld world;
    world.demo();
    world.start();
    MenuView view(world.controller, {});
    world.settle();
    view.resize(view.fittingSize());
    view.show();
    world.settle();
    snapshot(view, "menu-demo");
    EXPECT_EQ(view.fittingSize().width(), 420);
    EXPECT_EQ(view.width(), 420);
    ASSERT_EQ(world.controller->apps().size(), 3u);
    EXPECT_NE(view.row("org.example.Music"), nullptr);
}

// The height is 62 per app with a cap: 5 apps give 5 * 62 = 310, while 6 would give 372 and get
// 360. Six rows must still fit without scrolling, so the scroll range is expected to open only at
// the seventh. No apps means a height of 0, not an empty box.
TEST(MenuViewLayout, ListHeightIs62PerAppUpTo360) {
    const struct {
        int apps;
        int height;
    } cases[] = {{0, 0}, {1, 62}, {5, 310}, {6, 360}, {8, 360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apps);
        UiWorld world;
        world.device("speakers");
        addPlayers(world, c.apps);
        world.start();
        MenuView view(world.controller, {});
        view.resize(view.fittingSize());
        view.show();
        world.settle();
        EXPECT_EQ(MenuView::listHeight(static_cast<std::size_t>(c.apps)), c.height);
        EXPECT_EQ(view.list()->height(), c.height);
        // What does not fit is reached by scrolling.
        EXPECT_EQ(view.list()->verticalScrollBar()->maximum() > 0, c.apps > 6);
    }
}

TEST_F(MenuViewTest, NoticesFollowSupportAndTheAppList) {
    start();
    auto* empty = view->findChild<QLabel*>("emptyNotice");
    EXPECT_FALSE(empty->isVisibleTo(view.get()));  // "Player" is listed
    // The notice about an older system is not even made where it cannot show: no screen reader meets it.
    EXPECT_EQ(view->findChild<QLabel*>("unsupportedNotice"), nullptr);

    // Player is the only app, so taking away its process empties the list. The clock moves by one
    // refresh interval so that the controller looks at the processes again, and settle() lets the
    // view follow.
    world.server.removeProcess(world.controller->apps().at(0).processObjectIDs.at(0));
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    EXPECT_TRUE(world.controller->apps().empty());
    EXPECT_TRUE(empty->isVisibleTo(view.get()));
    EXPECT_EQ(empty->text(), "Play some audio and the app will show up here.");
    EXPECT_EQ(view->list()->height(), 0);
    EXPECT_EQ(view->row(kApp), nullptr);
}

TEST(MenuViewNotice, UnsupportedSystemShowsOnlyTheWrappingNotice) {
    UiWorld world;
    // The version is set before start(). The device and the playing app are there so that the
    // version alone accounts for what is shown.
    world.version.set({14, 1, 0});
    world.device("speakers");
    world.app(10, "org.example.Player", "Player");
    world.start();
    MenuView view(world.controller, {});
    view.resize(view.fittingSize());
    view.show();
    world.settle();
    auto* unsupported = view.findChild<QLabel*>("unsupportedNotice");
    EXPECT_TRUE(unsupported->isVisibleTo(&view));
    EXPECT_TRUE(unsupported->wordWrap());
    EXPECT_GT(unsupported->height(), QFontMetrics(unsupported->font()).height());  // more than one line
    EXPECT_FALSE(view.findChild<QLabel*>("emptyNotice")->isVisibleTo(&view));
    EXPECT_EQ(view.fittingSize().width(), 420);
}

TEST_F(MenuViewTest, DevicePickerFollowsTheDefaultOutputAndSwitchesIt) {
    start();
    auto* devices = view->findChild<QComboBox*>("devicePicker");
    ASSERT_EQ(devices->count(), 2);
    EXPECT_EQ(devices->currentText(), "speakers name");

    // On a closed combo box the Down key moves to the next entry and emits activated, as a user's
    // pick does; setCurrentIndex() would not emit it. The pick must become both the current
    // default and the preferred output.
    devices->setFocus();
    QTest::keyClick(devices, Qt::Key_Down);  // a choice: the next device
    world.settle();
    EXPECT_EQ(world.controller->defaultOutputUID(), "headset");
    EXPECT_EQ(world.controller->preferredOutputUID(), "headset");
    EXPECT_EQ(devices->currentText(), "headset name");
}

// With the kept output unplugged the picker shows the current default under a ticked "Keep this
// output…": the tooltip says which device is kept, and that it is missing.
TEST_F(MenuViewTest, KeepToolTipNamesTheKeptDeviceAndSaysWhenItIsMissing) {
    const AudioObjectID dock = world.device("dock");
    start();
    auto* keep = view->findChild<QCheckBox*>("keepOutput");
    world.controller->selectSystemOutput("dock");
    world.settle();
    ASSERT_TRUE(keep->isChecked());
    EXPECT_EQ(keep->toolTip(), "Kept output: dock name");

    world.server.removeDevice(dock);  // the system falls back to another output; the preference stays
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    ASSERT_EQ(world.controller->preferredOutputUID(), "dock");
    // Which of the two remaining devices takes over is left open; it only must not be the
    // unplugged one.
    EXPECT_NE(view->findChild<QComboBox*>("devicePicker")->currentText(), "dock name");
    EXPECT_EQ(keep->toolTip(), "Kept output: dock name (not connected)");

    QTest::mouseClick(keep, Qt::LeftButton);  // off: nothing is kept
    world.settle();
    EXPECT_EQ(keep->toolTip(), "");
}

// The two dividers are lines the view draws where they always were, not widgets of their own.
TEST_F(MenuViewTest, DividersAreDrawnLinesBetweenTheSections) {
    start();
    // Labels and scroll areas are QFrames too, so the search looks at the frame shape rather than
    // at the type.
    for (QFrame* frame : view->findChildren<QFrame*>()) {
        EXPECT_NE(frame->frameShape(), QFrame::HLine) << frame->objectName().toStdString();
    }
    const QImage image = view->grab().toImage();
    const QColor shadow = view->palette().color(QPalette::Dark);
    const QWidget* keep = view->findChild<QWidget*>("keepOutput");
    const QWidget* launch = view->findChild<QWidget*>("launchAtLogin");
    const int lines[] = {view->dividerY(0), view->dividerY(1)};
    EXPECT_GT(lines[0], keep->geometry().bottom() + 6);   // half the gap to the next section, as before
    EXPECT_LT(lines[1], launch->geometry().top() - 6);
    for (int y : lines) {
        // Sampled at both ends and in the middle: the line starts at kPadding and its last pixel
        // is at width - kPadding - 1, hence the 1.
        for (int x : {MenuView::kPadding, view->width() / 2, view->width() - MenuView::kPadding - 1}) {
            EXPECT_EQ(image.pixelColor(x, y).rgb(), shadow.rgb()) << x << "," << y;
        }
        EXPECT_EQ(image.pixelColor(MenuView::kPadding - 2, y).rgb(), view->palette().color(QPalette::Window).rgb());
    }
}

TEST_F(MenuViewTest, LongErrorWrapsWithinTheWidth) {
    start();
    const QSize before = view->fittingSize();
    auto* error = view->findChild<WrappingLabel*>("error");
    EXPECT_FALSE(error->isVisibleTo(view.get()));

    // The 300 y's have no space to break at, so wrapping between words alone would push the label
    // past the panel's width. The failure surfaces when the click below asks the service for a
    // change.
    world.loginItems.failure = std::string(40, 'x') + " " + std::string(300, 'y') + " the service is not available";
    QTest::mouseClick(view->findChild<QCheckBox*>("launchAtLogin"), Qt::LeftButton);
    world.settle();
    ASSERT_TRUE(world.controller->lastError().has_value());
    EXPECT_TRUE(error->isVisibleTo(view.get()));
    EXPECT_EQ(error->text(), QString::fromStdString(*world.controller->lastError()));
    EXPECT_EQ(error->palette().color(QPalette::WindowText), Fonts::errorRed(view->palette()));
    EXPECT_FALSE(view->findChild<QCheckBox*>("launchAtLogin")->isChecked());  // the real state again

    const QSize after = view->fittingSize();
    EXPECT_EQ(after.width(), 420);
    EXPECT_GT(after.height(), before.height() + 2 * QFontMetrics(error->font()).height());
    view->resize(after);
    world.settle();
    EXPECT_LE(error->geometry().right(), 420 - MenuView::kPadding);
    EXPECT_GE(error->lineCount(error->width()), 4);  // the long word breaks too
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));  // every line is shown
    snapshot(*view, "menu-error");
}

TEST_F(MenuViewTest, ResetAppsAndQuit) {
    start();
    // An app at its defaults has no route, so settings that differ are needed for the reset to
    // have something to undo.
    world.set(kApp, [](AppSetting& s) { s.volume = 0.5f; s.muted = true; });
    world.settle();
    ASSERT_EQ(world.controller->routes().size(), 1u);
    ASSERT_EQ(percent(), "50%");

    QTest::mouseClick(view->findChild<QPushButton*>("resetApps"), Qt::LeftButton);
    EXPECT_TRUE(world.controller->routes().empty());  // reconciled at once
    // The key goes from the store altogether, rather than being rewritten with default values.
    EXPECT_FALSE(world.store.values().contains(AudioController::kAppSettingsKey));
    world.settle();
    EXPECT_EQ(percent(), "100%");
    EXPECT_EQ(control<SymbolButton>("mute")->symbol(), "speaker.wave.2.fill");

    EXPECT_EQ(quits, 0);
    QTest::mouseClick(view->findChild<QPushButton*>("quit"), Qt::LeftButton);
    EXPECT_EQ(quits, 1);
}

TEST_F(MenuViewTest, NotificationsAreReadLaterAndCoalesced) {
    start();
    int renders = 0;
    // Connected after start(), so the first renderings are not counted.
    QObject::connect(view.get(), &MenuView::rendered, [&] { ++renders; });
    world.set(kApp, [](AppSetting& s) { s.volume = 0.25f; });
    world.set(kApp, [](AppSetting& s) { s.volume = 0.75f; });
    EXPECT_EQ(renders, 0);  // never inside the notification
    EXPECT_EQ(percent(), "100%");
    // One pass of the event loop turns two pending changes into one rendering of the latest state:
    // 25% is never shown.
    QCoreApplication::processEvents();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(percent(), "75%");
}

// The panel is open while the timer refreshes: over an unchanged world it renders nothing and reads no file.
TEST_F(MenuViewTest, TimerTicksOverAnUnchangedWorldRenderNothing) {
    start();
    int renders = 0;
    QObject::connect(view.get(), &MenuView::rendered, [&] { ++renders; });
    world.loginItems.statusReads = 0;
    for (int tick = 0; tick < 10; ++tick) {
        world.advance(2.0);
        world.settle();
    }
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(world.loginItems.statusReads, 0) << "the launch-at-login state comes from the controller";
}

// The autostart entry is removed or added by another program while the panel is open: the toggle follows when
// the service reports it, and any rendering reads the system's state, reported or not.
TEST_F(MenuViewTest, TheLaunchAtLoginToggleFollowsChangesMadeElsewhere) {
    start();
    auto* toggle = view->findChild<QCheckBox*>("launchAtLogin");
    ASSERT_FALSE(toggle->isChecked());
    // changeElsewhere() reports the change, so settling is enough; setStatus() further down
    // changes the state silently and needs some other rendering to be noticed.
    world.loginItems.changeElsewhere(LoginItemStatus::enabled);
    world.settle();
    EXPECT_TRUE(toggle->isChecked());

    world.loginItems.setStatus(LoginItemStatus::notRegistered);  // unreported
    world.set(kApp, [](AppSetting& s) { s.volume = 0.5f; });     // something else to show
    world.settle();
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(MenuViewTest, WheelOverAnUnfocusedSliderScrollsTheList) {
    // Seven more apps and Player make 8 rows, above the 6 that fit, so the list has somewhere to
    // scroll. They are added before start() so that the first rendering includes them.
    addPlayers(world, 7);
    start();
    QSlider* volume = slider();
    ASSERT_GT(view->list()->verticalScrollBar()->maximum(), 0);
    const auto wheel = [&] {
        const QPointF at(volume->width() / 2.0, volume->height() / 2.0);
        QWheelEvent event(at, volume->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // A wheel event the slider ignores is passed on by QApplication to its parents, and that
        // is how it reaches the list.
        QCoreApplication::sendEvent(volume, &event);
    };
    const int position = volume->value();
    wheel();
    EXPECT_EQ(volume->value(), position);
    EXPECT_GT(view->list()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(world.settingsWrites(), 0);

    volume->setFocus();
    ASSERT_TRUE(volume->hasFocus());
    wheel();
    EXPECT_NE(volume->value(), position);
    EXPECT_EQ(world.settingsWrites(), 1);
}

}  // namespace
}  // namespace quavella::testing
