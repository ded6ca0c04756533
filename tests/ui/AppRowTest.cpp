/*
 * Exercises one app's row in the panel from both sides: synthetic keys, clicks, drags and list
 * choices must reach the controller's record, and changes to the record, the devices or the
 * processes must show in the widgets. A typical test prepares the simulated world, calls start(),
 * acts, settles the world and then compares the widget with the record. The running count of
 * settings writes is what tells one update from several or from none. Changes made to the
 * simulated server after start() are followed by an advance of one refresh interval before the row
 * is checked.
 */
#include "MenuFixture.h"
#include "ui/panel/Segment.h"
#include "ui/panel/SegmentedControl.h"
#include "ui/panel/SymbolButton.h"
#include "ui/panel/DevicePicker.h"
#include "ui/panel/DevicePickerDelegate.h"
#include "ui/panel/VolumeSlider.h"

#include <QHelpEvent>
#include <QScreen>
#include <QStyleOptionComboBox>

#include <QAbstractItemView>
#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>

namespace quavella::testing {
namespace {

using AppRowTest = MenuFixture;

// The entries as the open list shows them, "---" for a divider drawn under an entry.
QStringList entries(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        out << box->itemText(i);
        // A divider is a flag on the entry above it and has no index of its own. Indexes passed to
        // choose() therefore skip it, while the size of this list counts it.
        if (box->itemData(i, DevicePicker::kDividerBelowRole).toBool()) out << QStringLiteral("---");
    }
    return out;
}

TEST_F(AppRowTest, IconFallsBackToTheAppSymbolAndShowsAFileIcon) {
    world.apps.set(11, RunningApplication{"/Applications/Pic.app", "org.example.Pic", "Pic",
                                          AppIcon{(world.home() / "pic.png").string()}});
    // The picture is 32 pixels wide so that the 20-point check below can only pass if the row
    // scales it. It is saved before start(), so it exists before the row is first built.
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(q((world.home() / "pic.png").string())));
    world.server.addProcess(SimProcessSetup{0, 11, "org.example.Pic", true, {}});
    start();

    auto* fallback = control<QLabel>("icon");  // "Player" has no icon
    EXPECT_EQ(fallback->property("symbol").toString(), "app");
    EXPECT_EQ(fallback->size(), QSize(20, 20));

    auto* image = control<QLabel>("icon", "org.example.Pic");
    // An empty symbol means the row took the file's picture and not the fallback.
    EXPECT_EQ(image->property("symbol").toString(), "");
    const QImage shown = image->pixmap().toImage();
    // The pixmap is measured in device pixels; dividing by its ratio gives points, so 40 by 40 at
    // a ratio of 2 is 20 by 20.
    EXPECT_EQ(shown.size() / shown.devicePixelRatio(), QSize(20, 20));  // scaled to fill the frame
    EXPECT_EQ(QColor(shown.pixel(10, 10)), QColor(Qt::red));
}

TEST_F(AppRowTest, PlayingIndicatorFollowsThePlayingState) {
    // The process id is kept so that the same process can be silenced later.
    const AudioObjectID process = world.server.addProcess(SimProcessSetup{0, 12, "org.example.Quiet", true, {}});
    world.apps.setApp(12, "org.example.Quiet", "Quiet");
    start();
    auto* playing = control<QLabel>("playing", "org.example.Quiet");
    // isVisibleTo asks whether the label would show if the panel did, so the answer does not
    // depend on the panel being on screen.
    EXPECT_TRUE(playing->isVisibleTo(view.get()));
    EXPECT_EQ(playing->property("symbol").toString(), "waveform");

    world.server.setProcessPlaying(process, false);
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    // An ASSERT, because the next line uses the old pointer, which is only valid if the row was
    // not rebuilt.
    ASSERT_EQ(control<QLabel>("playing", "org.example.Quiet"), playing);  // the same row, kept
    EXPECT_FALSE(playing->isVisibleTo(view.get()));
}

TEST_F(AppRowTest, OutputPickerOffersAMissingDeviceUntilItReturns) {
    start();
    EXPECT_EQ(entries(picker()), (QStringList{"System output", "---", "speakers name", "headset name"}));
    EXPECT_EQ(picker()->currentText(), "System output");

    // No simulated device has this UID yet, so the picker has to add an entry to keep the stored
    // choice selectable.
    world.set(kApp, [](AppSetting& s) { s.deviceUID = "dock"; });
    world.settle();
    EXPECT_EQ(entries(picker()),
              (QStringList{"System output", "---", "speakers name", "headset name", "Disconnected device"}));
    EXPECT_EQ(picker()->currentText(), "Disconnected device");

    // The device helper names it by its UID plus " name". The placeholder gives way to the real
    // entry, and the choice stays on it because the record still holds the same UID.
    world.device("dock");
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    EXPECT_EQ(entries(picker()), (QStringList{"System output", "---", "speakers name", "headset name", "dock name"}));
    EXPECT_EQ(picker()->currentText(), "dock name");
}

// What the picker shows for its current entry when asked for a tooltip.
QString toolTipOf(QComboBox* box) {
    QHelpEvent event(QEvent::ToolTip, box->rect().center(), box->mapToGlobal(box->rect().center()));
    // sendEvent delivers before it returns, so the event can live on the stack and the tooltip is
    // read after the picker has handled it.
    QCoreApplication::sendEvent(box, &event);
    return box->toolTip();
}

TEST_F(AppRowTest, LongEntriesAreCutInTheMiddleInTheClosedPickerAndWholeInItsTooltipAndList) {
    // Much of what identifies this output stands at the end of the name, so a cut at the right
    // would lose it.
    const std::string longName = "Studio Monitor Headphones (USB Audio Interface, rear output 3/4)";
    world.server.addDevice(SimDeviceSetup{0, "studio", longName, {2}, {}});
    start();
    // The drawn text and its rectangle are offered by DevicePicker, not by QComboBox.
    auto* box = static_cast<DevicePicker*>(picker());
    const struct {
        std::optional<std::string> device;
        QString shown;
        QString toolTip;
    } cases[] = {
        {std::nullopt, "System output", "System output"},
        {"dock", "Disconnected device", "dock (not connected)"},  // missing and never listed: named by its UID
        {"studio", q(longName), q(longName)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        world.set(kApp, [&](AppSetting& s) { s.deviceUID = c.device; });
        world.settle();
        ASSERT_EQ(box->currentText(), c.shown);
        const QString drawn = box->displayedText();
        const int room = box->textRect().width();
        EXPECT_LE(box->fontMetrics().horizontalAdvance(drawn), room);
        EXPECT_TRUE(box->rect().contains(box->textRect()));
        // Whether a text fits depends on the font in use, so the test measures it and checks
        // whichever outcome applies.
        if (box->fontMetrics().horizontalAdvance(c.shown) > room) {
            // Cut in the middle: both ends stay, and the end is what tells such devices apart.
            const qsizetype cut = drawn.indexOf(QChar(0x2026));
            // indexOf gives -1 without an ellipsis and 0 with nothing before it; both fail here,
            // before the position is used to split the text.
            ASSERT_GT(cut, 0) << drawn.toStdString();
            EXPECT_TRUE(c.shown.startsWith(drawn.left(cut))) << drawn.toStdString();
            EXPECT_TRUE(c.shown.endsWith(drawn.mid(cut + 1))) << drawn.toStdString();
            // Only the long name ends this way, so the check also fails if one of the two short
            // entries was cut.
            EXPECT_TRUE(drawn.endsWith("3/4)")) << drawn.toStdString();
        } else {
            EXPECT_EQ(drawn, c.shown);
        }
        EXPECT_EQ(toolTipOf(box), c.toolTip);
    }

    // The open list shows the longest name whole, and is no wider than that needs.
    box->showPopup();
    QAbstractItemView* view = box->view();
    // The list opens in a window of its own, so this is that window and not the panel.
    QWidget* list = view->window();
    ASSERT_TRUE(list->isVisible());
    const int text = view->fontMetrics().horizontalAdvance(q(longName));
    EXPECT_GT(list->width(), box->width());
    EXPECT_GE(view->viewport()->width(), text);
    // Up to 40 pixels beyond the text are accepted for whatever surrounds it.
    EXPECT_LE(list->width(), text + 40);
    auto* delegate = static_cast<DevicePickerDelegate*>(view->itemDelegate());
    // findData looks the entry up by the UID stored with it, and its index is also its row in the
    // list's model.
    const QModelIndex studio = view->model()->index(box->findData("studio"), 0);
    EXPECT_EQ(delegate->shownText(studio, view->viewport()->width()), q(longName));
    box->hidePopup();
}

TEST_F(AppRowTest, OpenListIsNoWiderThanTheScreenAllows) {
    // Grows by whole words until the name is at least 3000 pixels wide in the application's font,
    // which is meant to exceed the screen.
    QString wide;
    while (QFontMetrics(QApplication::font()).horizontalAdvance(wide) < 3000) wide += "Wide ";
    world.server.addDevice(SimDeviceSetup{0, "wide", wide.toStdString() + "end", {2}, {}});
    start();
    QComboBox* box = picker();
    box->showPopup();
    QWidget* list = box->view()->window();
    ASSERT_TRUE(list->isVisible());
    // Leaves 8 pixels free on either side: on a 1920-pixel area starting at 0, the list may span
    // 1904 pixels from x = 8.
    const QRect area = list->screen()->availableGeometry().adjusted(8, 0, -8, 0);
    EXPECT_TRUE(area.contains(list->geometry()))
        << list->geometry().x() << "+" << list->width() << " in " << area.x() << "+" << area.width();
    // Equality shows that the list uses all the room it may have before it cuts a name.
    EXPECT_EQ(list->width(), area.width());
    // The long name cut in the middle to fit: both ends shown.
    auto* delegate = static_cast<DevicePickerDelegate*>(box->view()->itemDelegate());
    const QString shown = delegate->shownText(box->view()->model()->index(box->findData("wide"), 0),
                                              box->view()->viewport()->width());
    // The generated name ends in "Wide end", which tells its tail apart from the repeated words
    // before it.
    EXPECT_TRUE(shown.startsWith("Wide Wide") && shown.endsWith("Wide end") && shown.contains(QChar(0x2026)))
        << shown.toStdString();
    box->hidePopup();
}

TEST_F(AppRowTest, DisconnectedDeviceIsNamedByTheNameItWasLastListedWith) {
    // Added before start(), so the device is listed under its name before it goes away. A device
    // that was never listed is shown by its UID instead.
    const AudioObjectID dock = world.device("dock");
    start();
    world.set(kApp, [](AppSetting& s) { s.deviceUID = "dock"; });
    world.settle();
    ASSERT_EQ(picker()->currentText(), "dock name");

    // The record still names the UID, so the row must report the device as missing and not fall
    // back to the system output.
    world.server.removeDevice(dock);
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    auto* box = static_cast<DevicePicker*>(picker());
    ASSERT_EQ(box->currentText(), "Disconnected device");
    EXPECT_EQ(toolTipOf(box), "dock name (not connected)");
    // The same in the open list, where the pointer rests on the entry.
    EXPECT_EQ(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString(), "dock name (not connected)");
    EXPECT_EQ(box->itemData(0, Qt::ToolTipRole).toString(), "");  // the others show their text
}

TEST_F(AppRowTest, ChoosingAnEntryUpdatesOnceAndSystemOutputClearsTheDevice) {
    start();
    world.set(kApp, [](AppSetting& s) { s.deviceUID = "dock"; });
    world.settle();
    // Read after the setup change, so that the differences below count only the choices made in
    // the picker.
    const long before = world.settingsWrites();

    choose(picker(), 3);  // "Disconnected device" again: a full update with the same UID
    EXPECT_EQ(world.settingsWrites(), before + 1);
    EXPECT_EQ(record().deviceUID, "dock");

    // Entry 2 is the headset: 0 is the system output and 1 the speakers.
    choose(picker(), 2);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), before + 2);
    EXPECT_EQ(record().deviceUID, "headset");
    EXPECT_EQ(picker()->currentText(), "headset name");

    choose(picker(), 0);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), before + 3);
    EXPECT_FALSE(world.controller->settings().contains(kApp));  // back to the default record
    EXPECT_EQ(picker()->currentText(), "System output");
    // Three entries and the divider; the placeholder for the missing device is gone once nothing
    // refers to it.
    EXPECT_EQ(entries(picker()).size(), 4);
}

TEST_F(AppRowTest, MuteButtonTogglesOncePerClickAndShowsTheSymbol) {
    start();
    auto* mute = control<SymbolButton>("mute");
    EXPECT_EQ(mute->symbol(), "speaker.wave.2.fill");
    EXPECT_FALSE(mute->isChecked());

    QTest::mouseClick(mute, Qt::LeftButton);
    world.settle();
    // An absolute count works here because starting writes no settings; a click that updated twice
    // would give 2.
    EXPECT_EQ(world.settingsWrites(), 1);
    EXPECT_TRUE(record().muted);
    EXPECT_EQ(mute->symbol(), "speaker.slash.fill");
    EXPECT_TRUE(mute->isChecked());

    QTest::mouseClick(mute, Qt::LeftButton);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), 2);
    // Unmuted at full volume the record equals the default, and default records are not kept.
    EXPECT_FALSE(world.controller->settings().contains(kApp));
    EXPECT_EQ(mute->symbol(), "speaker.wave.2.fill");
    EXPECT_FALSE(mute->isChecked());
}

// Each volume is checked in the label, in the knob's position, where 10000 stands for 100 %, and
// in percentText called directly. Volumes beyond the slider's range hold the knob at an end while
// the label goes on telling the stored value.
TEST_F(AppRowTest, PercentageOfTheStoredVolume) {
    start();
    const struct {
        float volume;
        const char* text;
        int slider;
    } cases[] = {
        {0.0f, "0%", 0},
        {0.125f, "13%", 1250},  // a half rounds away from zero
        {0.5f, "50%", 5000},
        {1.0f, "100%", 10000},
        {1.5f, "150%", 15000},
        {2.5f, "250%", 15000},  // hand-edited, beyond the slider: shown, knob at the end
        {-0.125f, "-13%", 0},
        {10.0f, "1000%", 15000},
        {1e15f, "99999998430674944%", 15000},  // still a 64-bit percentage: shown as it is
        {std::numeric_limits<float>::quiet_NaN(), "\u2014", 0},  // "—": no number
        {std::numeric_limits<float>::infinity(), "\u2014", 15000},
        {-std::numeric_limits<float>::infinity(), "\u2014", 0},
        {1e30f, ">9999%", 15000},  // no 64-bit percentage: a bound that can be read
        {-1e30f, "<-9999%", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        world.set(kApp, [&](AppSetting& s) { s.volume = c.volume; });
        world.settle();
        EXPECT_EQ(percent(), QString::fromUtf8(c.text));
        EXPECT_EQ(slider()->value(), c.slider);
        EXPECT_EQ(AppRow::percentText(c.volume), QString::fromUtf8(c.text));
        // Drawn whole in its 40-point frame, smaller where the text is that wide.
        auto* label = control<QLabel>("percent");
        EXPECT_EQ(label->width(), 40);
        // The width is measured in the label's own font, so a long text passes only if that font
        // was made small enough.
        EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()), 40.0);
    }
}

TEST_F(AppRowTest, SliderStepsUpdateOnceEachAndReachingFullVolumeRemovesTheEntry) {
    start();
    QSlider* volume = slider();
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Left);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), 1);
    // One key press moves the volume by one percent, here from 1.0 to 0.99.
    EXPECT_FLOAT_EQ(record().volume, 0.99f);
    EXPECT_EQ(percent(), "99%");

    QTest::keyClick(volume, Qt::Key_Right);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), 2);
    EXPECT_FALSE(world.controller->settings().contains(kApp));
    EXPECT_EQ(percent(), "100%");
}

TEST_F(AppRowTest, DragEndingNearFullVolumeLandsOnIt) {
    start();
    QSlider* volume = slider();
    const struct {
        int released;  // knob position at the end of the drag, 10000 = 100 %
        std::optional<float> stored;  // none: the entry is gone
    } cases[] = {
        {5000, 0.5f}, {15000, 1.5f}, {9799, 0.9799f}, {9800, std::nullopt}, {9950, std::nullopt},
        {10200, std::nullopt}, {10201, 1.0201f}, {10025, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.released);
        world.set(kApp, [](AppSetting& s) { s.volume = 0.3f; });  // start away from the detent
        world.settle();
        volume->setSliderDown(true);  // what a mouse drag does
        volume->setSliderPosition(c.released);
        EXPECT_FLOAT_EQ(record().volume, VolumeSlider::volume(c.released));  // every step went through update
        // Letting go is the step that may snap; until then the record follows the knob exactly,
        // even close to 100 %.
        volume->setSliderDown(false);
        world.settle();
        EXPECT_EQ(world.controller->settings().contains(kApp), c.stored.has_value());
        if (c.stored) {
            EXPECT_FLOAT_EQ(record().volume, *c.stored);
        }
        // A snap has to move the knob as well as the record, otherwise the two would disagree
        // after the release.
        EXPECT_EQ(volume->value(), c.stored ? c.released : VolumeSlider::kScale);
    }
    EXPECT_TRUE(world.controller->routes().empty());  // back at 100 %: played directly again

    // Keys step exactly and never snap.
    volume->setFocus();
    // One step from 10000 gives 9900, only 100 units away and so well inside the snapping range,
    // yet it has to stay.
    QTest::keyClick(volume, Qt::Key_Left);
    world.settle();
    EXPECT_FLOAT_EQ(record().volume, 0.99f);
}

void sendMouse(QSlider* volume, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    // The buttons argument is the state after the event: the left button for a press or a move,
    // none for the release.
    QMouseEvent event(type, at, volume->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(volume, &event);
}

TEST_F(AppRowTest, RealDragBackToFullVolumeRemovesTheRoute) {
    start();
    world.set(kApp, [](AppSetting& s) { s.volume = 0.5f; });
    world.settle();
    // A volume other than 100 % needs a route; without this check the empty list at the end would
    // prove nothing.
    ASSERT_EQ(world.controller->routes().size(), 1u);
    QSlider* volume = slider();
    const QRect handle = sliderHandle(volume);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) { sendMouse(volume, type, at, buttons); };
    // From 50 % to a pixel or two past 100 %, where a hand lets go.
    const int pixelsPerUnit = (volume->width() - handle.width()) * VolumeSlider::kScale / volume->maximum();
    // Half of that distance leads from 50 % to 100 %, and 2 more pixels overshoot it: 52 in the
    // example above.
    const QPoint target = handle.center() + QPoint(pixelsPerUnit / 2 + 2, 0);
    send(QEvent::MouseButtonPress, handle.center(), Qt::LeftButton);
    for (int x = handle.center().x(); x <= target.x(); x += 7) send(QEvent::MouseMove, QPoint(x, target.y()), Qt::LeftButton);
    // The steps of 7 pixels may stop short of the target, so the last move goes there exactly.
    send(QEvent::MouseMove, target, Qt::LeftButton);
    // Both conditions are needed for the release to prove anything: the knob must be off 100 % but
    // near enough to snap.
    ASSERT_NE(volume->value(), VolumeSlider::kScale);
    ASSERT_LE(std::abs(volume->value() - VolumeSlider::kScale), VolumeSlider::kDetent);
    send(QEvent::MouseButtonRelease, target, Qt::NoButton);
    world.settle();
    EXPECT_FALSE(world.controller->settings().contains(kApp));
    EXPECT_TRUE(world.controller->routes().empty());
    EXPECT_EQ(percent(), "100%");
}

// The detent is for drags. A knob that is only clicked keeps the value it had, whether the keyboard or a
// script set it: the release changes nothing and calls nobody.
TEST_F(AppRowTest, ClickingTheKnobWithoutMovingItKeepsItsValue) {
    start();
    QSlider* volume = slider();
    const auto clickKnob = [&] {
        // Looked up for each click, since the knob has moved since the last one.
        const QPoint at = sliderHandle(volume).center();
        sendMouse(volume, QEvent::MouseButtonPress, at, Qt::LeftButton);
        sendMouse(volume, QEvent::MouseButtonRelease, at, Qt::NoButton);
        world.settle();
    };
    for (bool fromKeyboard : {true, false}) {
        SCOPED_TRACE(fromKeyboard ? "set with the keyboard" : "set by a script");
        if (fromKeyboard) {
            volume->setFocus();
            QTest::keyClick(volume, Qt::Key_Left);
        } else {
            world.set(kApp, [](AppSetting& s) { s.volume = 1.01f; });
        }
        world.settle();
        // Both values lie 100 units from full volume, inside the snapping range, so a release that
        // snapped would be noticed.
        const float set = fromKeyboard ? 0.99f : 1.01f;
        ASSERT_FLOAT_EQ(record().volume, set);
        const long writes = world.settingsWrites();

        clickKnob();
        EXPECT_FLOAT_EQ(record().volume, set);
        EXPECT_EQ(world.settingsWrites(), writes) << "no update";
        EXPECT_EQ(volume->value(), VolumeSlider::position(set));
    }

    // A press that moves the knob is a drag again: it lands on 100 %.
    const QPoint at = sliderHandle(volume).center();
    sendMouse(volume, QEvent::MouseButtonPress, at, Qt::LeftButton);
    // A single pixel is enough to turn the click into a drag.
    sendMouse(volume, QEvent::MouseMove, at - QPoint(1, 0), Qt::LeftButton);
    ASSERT_TRUE(volume->isSliderDown());
    sendMouse(volume, QEvent::MouseButtonRelease, at - QPoint(1, 0), Qt::NoButton);
    world.settle();
    EXPECT_FALSE(world.controller->settings().contains(kApp));
}

// While the knob is held it is the user's; once let go it shows the record again, also a value a script set
// meanwhile, without waiting for another change.
TEST_F(AppRowTest, AKnobLetGoShowsAVolumeSetWhileItWasHeld) {
    start();
    QSlider* volume = slider();
    const QPoint at = sliderHandle(volume).center();
    sendMouse(volume, QEvent::MouseButtonPress, at, Qt::LeftButton);
    ASSERT_TRUE(volume->isSliderDown());
    // The record changes at once, although the knob has to wait for the release.
    world.set(kApp, [](AppSetting& s) { s.volume = 0.4f; });
    world.settle();
    EXPECT_EQ(volume->value(), VolumeSlider::position(1.0f)) << "held: not moved under the hand";
    sendMouse(volume, QEvent::MouseButtonRelease, at, Qt::NoButton);
    // Checked without settling first, so the release itself must bring the knob up to date.
    EXPECT_EQ(volume->value(), VolumeSlider::position(0.4f));
    // The release must not write the held position back over the newer value.
    EXPECT_FLOAT_EQ(record().volume, 0.4f);
}

TEST_F(AppRowTest, ChannelSegmentsUpdateOnEveryChoice) {
    start();
    auto* channels = control<SegmentedControl>("channels");
    EXPECT_EQ(channels->toolTip(),
              "L+R: normal stereo. L or R: play this app in mono on only the left or right channel.");
    EXPECT_EQ(channels->selected(), 0);

    // Segments are numbered as they read: 0 is L+R, 1 is L and 2 is R.
    QTest::mouseClick(channels->segment(2), Qt::LeftButton);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), 1);
    EXPECT_EQ(record().channels, ChannelMode::right);

    QTest::mouseClick(channels->segment(2), Qt::LeftButton);  // already chosen: a full update all the same
    world.settle();
    EXPECT_EQ(world.settingsWrites(), 2);
    EXPECT_EQ(record().channels, ChannelMode::right);

    world.set(kApp, [](AppSetting& s) { s.channels = ChannelMode::left; });
    world.settle();
    EXPECT_EQ(channels->selected(), 1);
    // The third write is the one made by world.set; a control that reported its own redraw as a
    // choice would make it four.
    EXPECT_EQ(world.settingsWrites(), 3);  // showing it calls nothing
}

TEST_F(AppRowTest, RefreshDuringADragKeepsTheDrag) {
    start();
    QSlider* volume = slider();
    volume->setFocus();
    // Full volume sits two thirds along the slider, as 10000 / 15000, so the press meets the knob.
    const QPoint handle(volume->width() * 2 / 3, volume->height() / 2);  // 1.0 of 1.5
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, volume->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(volume, &event);
    };
    send(QEvent::MouseButtonPress, handle, Qt::LeftButton);
    ASSERT_TRUE(volume->isSliderDown());
    send(QEvent::MouseMove, handle - QPoint(30, 0), Qt::LeftButton);
    const long writes = world.settingsWrites();
    // The drag has already written to the settings, so the refresh comes while record and knob are
    // both changing.
    EXPECT_GT(writes, 0);
    const int dragged = volume->value();

    world.advance(AudioController::kRefreshInterval);  // the 2-second refresh re-renders every row
    world.settle();
    // The pointer comparison shows that the refresh updated the row in place; a new slider would
    // have lost the drag and the focus.
    EXPECT_EQ(slider(), volume);
    EXPECT_TRUE(volume->isSliderDown());
    EXPECT_TRUE(volume->hasFocus());
    EXPECT_EQ(volume->value(), dragged);

    // No second press is sent: the same drag has to go on after the refresh.
    send(QEvent::MouseMove, handle - QPoint(60, 0), Qt::LeftButton);
    EXPECT_GT(world.settingsWrites(), writes);
    EXPECT_LT(volume->value(), dragged);
    send(QEvent::MouseButtonRelease, handle - QPoint(60, 0), Qt::NoButton);
    world.settle();
    EXPECT_EQ(VolumeSlider::position(record().volume), volume->value());
}

}  // namespace
}  // namespace quavella::testing
