// The panel with the keyboard alone: Tab visits the controls in the order they are drawn and nothing
// else, each stop shows that it has focus, arrow keys move along the channel segments, and a control
// reached in a scrolled-away row is scrolled into view.

#include "MenuFixture.h"
#include "Palettes.h"
#include "ui/panel/Contrast.h"
#include "ui/panel/Segment.h"
#include "ui/panel/SegmentedControl.h"
#include "ui/panel/SymbolButton.h"
#include "ui/panel/VolumeSlider.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace quavella::testing {
namespace {

class KeyboardTest : public MenuFixture {
protected:
    void start() {
        MenuFixture::start();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    QWidget* focused() const { return QApplication::focusWidget(); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused(), key, modifiers);
        world.settle();
    }
    QString describe(QWidget* w) const {
        if (!w) return "nothing";
        return QString::fromLatin1(w->metaObject()->className()) + " " +
               (w->objectName().isEmpty() ? w->accessibleName() : w->objectName()) + " " +
               (qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text() : QString());
    }
    // The row's stops: mute, volume, output, and of the segments only the selected one.
    QList<QWidget*> stopsOf(const std::string& id, int segment) const {
        return {control<SymbolButton>("mute", id), control<VolumeSlider>("volume", id), picker(id),
                control<SegmentedControl>("channels", id)->segment(segment)};
    }
};

TEST_F(KeyboardTest, TabFollowsTheVisualOrderWithNoHiddenStopsAndShiftTabReturns) {
    world.app(11, "org.example.Radio", "Radio");  // listed after "Player"
    start();
    world.set("org.example.Radio", [](AppSetting& s) { s.channels = ChannelMode::right; });
    world.settle();

    QList<QWidget*> expected{view->findChild<QWidget*>("devicePicker"), view->findChild<QWidget*>("keepOutput")};
    expected += stopsOf(kApp, 0);
    expected += stopsOf("org.example.Radio", 2);  // its selected segment is "R"
    expected += {view->findChild<QWidget*>("launchAtLogin"), view->findChild<QWidget*>("resetApps"),
                 view->findChild<QWidget*>("quit")};
    EXPECT_EQ(view->focusChain().size(), 2 + 2 * 6 + 3);

    expected.front()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        press(Qt::Key_Tab);
        QWidget* want = expected[i % expected.size()];  // after "Quit" it comes round again
        ASSERT_EQ(focused(), want) << "stop " << i << ": " << describe(focused()).toStdString() << " instead of "
                                   << describe(want).toStdString();
    }
    for (qsizetype i = expected.size() - 1; i >= 0; --i) {
        press(Qt::Key_Backtab);
        ASSERT_EQ(focused(), expected[i]) << "back to stop " << i << ": " << describe(focused()).toStdString();
    }
}

TEST_F(KeyboardTest, NewRowsJoinTheOrderWhereTheyAreDrawn) {
    start();
    world.app(11, "org.example.Radio", "Radio");
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    auto* quit = view->findChild<QWidget*>("quit");
    quit->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Backtab);
    press(Qt::Key_Backtab);
    press(Qt::Key_Backtab);  // from "Quit" past "Reset apps" and "Launch at login" into the last row
    EXPECT_EQ(focused(), control<SegmentedControl>("channels", "org.example.Radio")->segment(0));
}

TEST_F(KeyboardTest, ArrowKeysMoveAlongTheSegmentsAndChoose) {
    start();
    auto* channels = control<SegmentedControl>("channels");
    channels->segment(0)->setFocus(Qt::TabFocusReason);
    const struct {
        Qt::Key key;
        int focus;
        ChannelMode mode;
    } steps[] = {
        {Qt::Key_Right, 1, ChannelMode::left},
        {Qt::Key_Right, 2, ChannelMode::right},
        {Qt::Key_Right, 2, ChannelMode::right},  // the end: it stays
        {Qt::Key_Left, 1, ChannelMode::left},
        {Qt::Key_Left, 0, ChannelMode::stereo},
    };
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(focused(), channels->segment(step.focus));
        EXPECT_EQ(record().channels, step.mode);
        EXPECT_EQ(channels->selected(), step.focus);
    }
    // Tab leaves the segments from the one that has focus.
    press(Qt::Key_Right);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), view->findChild<QWidget*>("launchAtLogin"));
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), channels->segment(1));
}

// The focus frame of every stop, ours or the style's, stands out from what it is drawn over (3:1) in
// every palette: the style's own frame on check boxes was 2.4:1 on a dark panel.
TEST_F(KeyboardTest, EveryStopShowsItsFocusWhenReachedWithTheKeyboard) {
    start();
    QList<QWidget*> stops;
    for (QWidget* w : view->focusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) stops.append(w);  // of the segments, the selected ones
    }
    EXPECT_EQ(stops.size(), 2 + 4 + 3);
    for (const auto& [name, palette] : Palettes::all()) {
        view->setPalette(palette);
        world.settle();
        stops.back()->setFocus(Qt::OtherFocusReason);
        for (QWidget* stop : stops) {
            SCOPED_TRACE(name + " " + describe(stop).toStdString());
            const QImage without = stop->grab().toImage();
            press(Qt::Key_Tab);
            ASSERT_EQ(focused(), stop);
            const QImage with = stop->grab().toImage();
            ASSERT_EQ(with.size(), without.size());
            double strongest = 1.0;
            for (int y = 0; y < with.height(); ++y) {
                for (int x = 0; x < with.width(); ++x) {
                    strongest = std::max(strongest, Contrast::ratio(with.pixelColor(x, y), without.pixelColor(x, y)));
                }
            }
            EXPECT_GE(strongest, 3.0) << "the focus frame is faint";
        }
    }
}

TEST_F(KeyboardTest, ControlOfAScrolledAwayRowIsScrolledIntoView) {
    for (int i = 0; i < 8; ++i) world.app(100 + i, "org.example.Extra" + std::to_string(i), "Extra " + std::to_string(i));
    start();
    const std::string last = world.controller->apps().back().id;
    QWidget* viewport = view->list()->viewport();
    const auto shown = [&](QWidget* w) {
        const QRect at(w->mapTo(viewport, QPoint(0, 0)), w->size());
        return viewport->rect().contains(at);
    };
    AppRow* lastRow = row(last);
    ASSERT_FALSE(shown(lastRow));

    view->findChild<QWidget*>("launchAtLogin")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), control<SegmentedControl>("channels", last)->segment(0));
    EXPECT_TRUE(shown(lastRow));

    view->findChild<QWidget*>("keepOutput")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    EXPECT_TRUE(shown(row(world.controller->apps().front().id)));
}

}  // namespace
}  // namespace quavella::testing
