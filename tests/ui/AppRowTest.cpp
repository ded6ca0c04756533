#include "MenuFixture.h"
#include "ui/SegmentedControl.h"

#include <QAbstractItemView>
#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>

namespace quavella::testing {
namespace {

using AppRowTest = MenuFixture;

QStringList entries(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        const bool divider = box->itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator";
        out << (divider ? QStringLiteral("---") : box->itemText(i));
    }
    return out;
}

// Picks the entry the way a user does: open the list, click the item.
void choose(QComboBox* box, int index) {
    box->showPopup();
    QAbstractItemView* list = box->view();
    const QRect item = list->visualRect(list->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    if (list->isVisible()) box->hidePopup();
}

TEST_F(AppRowTest, IconFallsBackToTheAppSymbolAndShowsAFileIcon) {
    world.apps.set(11, RunningApplication{"/Applications/Pic.app", "org.example.Pic", "Pic",
                                          AppIcon{(world.home() / "pic.png").string()}});
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(q((world.home() / "pic.png").string())));
    world.server.addProcess(SimProcessSpec{0, 11, "org.example.Pic", true, {}});
    start();

    auto* fallback = control<QLabel>("icon");  // "Player" has no icon
    EXPECT_EQ(fallback->property("symbol").toString(), "app");
    EXPECT_EQ(fallback->size(), QSize(20, 20));

    auto* image = control<QLabel>("icon", "org.example.Pic");
    EXPECT_EQ(image->property("symbol").toString(), "");
    const QImage shown = image->pixmap().toImage();
    EXPECT_EQ(shown.size() / shown.devicePixelRatio(), QSize(20, 20));  // scaled to fill the frame
    EXPECT_EQ(QColor(shown.pixel(10, 10)), QColor(Qt::red));
}

TEST_F(AppRowTest, PlayingIndicatorFollowsThePlayingState) {
    const AudioObjectID process = world.server.addProcess(SimProcessSpec{0, 12, "org.example.Quiet", true, {}});
    world.apps.setApp(12, "org.example.Quiet", "Quiet");
    start();
    auto* playing = control<QLabel>("playing", "org.example.Quiet");
    EXPECT_TRUE(playing->isVisibleTo(view.get()));
    EXPECT_EQ(playing->property("symbol").toString(), "waveform");

    world.server.setProcessPlaying(process, false);
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    ASSERT_EQ(control<QLabel>("playing", "org.example.Quiet"), playing);  // the same row, kept
    EXPECT_FALSE(playing->isVisibleTo(view.get()));
}

TEST_F(AppRowTest, OutputPickerOffersAMissingDeviceUntilItReturns) {
    start();
    EXPECT_EQ(entries(picker()), (QStringList{"System output", "---", "speakers name", "headset name"}));
    EXPECT_EQ(picker()->currentText(), "System output");

    world.set(kApp, [](AppSetting& s) { s.deviceUID = "dock"; });
    world.settle();
    EXPECT_EQ(entries(picker()),
              (QStringList{"System output", "---", "speakers name", "headset name", "Disconnected device"}));
    EXPECT_EQ(picker()->currentText(), "Disconnected device");

    world.device("dock");
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    EXPECT_EQ(entries(picker()), (QStringList{"System output", "---", "speakers name", "headset name", "dock name"}));
    EXPECT_EQ(picker()->currentText(), "dock name");
}

TEST_F(AppRowTest, ChoosingAnEntryUpdatesOnceAndSystemOutputClearsTheDevice) {
    start();
    world.set(kApp, [](AppSetting& s) { s.deviceUID = "dock"; });
    world.settle();
    const long before = world.settingsWrites();

    choose(picker(), 4);  // "Disconnected device" again: a full update with the same UID
    EXPECT_EQ(world.settingsWrites(), before + 1);
    EXPECT_EQ(record().deviceUID, "dock");

    choose(picker(), 3);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), before + 2);
    EXPECT_EQ(record().deviceUID, "headset");
    EXPECT_EQ(picker()->currentText(), "headset name");

    choose(picker(), 0);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), before + 3);
    EXPECT_FALSE(world.controller->settings().contains(kApp));  // back to the default record
    EXPECT_EQ(picker()->currentText(), "System output");
    EXPECT_EQ(entries(picker()).size(), 4);
}

TEST_F(AppRowTest, MuteButtonTogglesOncePerClickAndShowsTheSymbol) {
    start();
    auto* mute = control<QToolButton>("mute");
    EXPECT_EQ(mute->property("symbol").toString(), "speaker.wave.2.fill");

    QTest::mouseClick(mute, Qt::LeftButton);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), 1);
    EXPECT_TRUE(record().muted);
    EXPECT_EQ(mute->property("symbol").toString(), "speaker.slash.fill");

    QTest::mouseClick(mute, Qt::LeftButton);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), 2);
    EXPECT_FALSE(world.controller->settings().contains(kApp));
    EXPECT_EQ(mute->property("symbol").toString(), "speaker.wave.2.fill");
}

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
        {std::numeric_limits<float>::quiet_NaN(), "--%", 0},
        {std::numeric_limits<float>::infinity(), "--%", 15000},
        {1e30f, "--%", 15000},  // no 64-bit percentage
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        world.set(kApp, [&](AppSetting& s) { s.volume = c.volume; });
        world.settle();
        EXPECT_EQ(percent(), c.text);
        EXPECT_EQ(slider()->value(), c.slider);
        EXPECT_EQ(AppRow::percentText(c.volume), c.text);
    }
}

TEST_F(AppRowTest, SliderStepsUpdateOnceEachAndReachingFullVolumeRemovesTheEntry) {
    start();
    QSlider* volume = slider();
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Left);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), 1);
    EXPECT_FLOAT_EQ(record().volume, 0.99f);
    EXPECT_EQ(percent(), "99%");

    QTest::keyClick(volume, Qt::Key_Right);
    world.settle();
    EXPECT_EQ(world.settingsWrites(), 2);
    EXPECT_FALSE(world.controller->settings().contains(kApp));
    EXPECT_EQ(percent(), "100%");
}

TEST_F(AppRowTest, ChannelSegmentsUpdateOnEveryChoice) {
    start();
    auto* channels = control<SegmentedControl>("channels");
    EXPECT_EQ(channels->toolTip(),
              "L+R: normal stereo. L or R: play this app in mono on only the left or right channel.");
    EXPECT_EQ(channels->selected(), 0);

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
    EXPECT_EQ(world.settingsWrites(), 3);  // showing it calls nothing
}

TEST_F(AppRowTest, RefreshDuringADragKeepsTheDrag) {
    start();
    QSlider* volume = slider();
    volume->setFocus();
    const QPoint handle(volume->width() * 2 / 3, volume->height() / 2);  // 1.0 of 1.5
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, volume->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(volume, &event);
    };
    send(QEvent::MouseButtonPress, handle, Qt::LeftButton);
    ASSERT_TRUE(volume->isSliderDown());
    send(QEvent::MouseMove, handle - QPoint(30, 0), Qt::LeftButton);
    const long writes = world.settingsWrites();
    EXPECT_GT(writes, 0);
    const int dragged = volume->value();

    world.advance(AudioController::kRefreshInterval);  // the 2-second refresh re-renders every row
    world.settle();
    EXPECT_EQ(slider(), volume);
    EXPECT_TRUE(volume->isSliderDown());
    EXPECT_TRUE(volume->hasFocus());
    EXPECT_EQ(volume->value(), dragged);

    send(QEvent::MouseMove, handle - QPoint(60, 0), Qt::LeftButton);
    EXPECT_GT(world.settingsWrites(), writes);
    EXPECT_LT(volume->value(), dragged);
    send(QEvent::MouseButtonRelease, handle - QPoint(60, 0), Qt::NoButton);
    world.settle();
    EXPECT_EQ(AppRow::sliderPosition(record().volume), volume->value());
}

}  // namespace
}  // namespace quavella::testing
