// What a screen reader finds in the panel, read from Qt's accessibility tree the way an assistive
// technology walks it: every control of a row named after its app, the volume in percent, the app's
// name linked to the row, the error line as text.

#include "MenuFixture.h"
#include "ui/panel/VolumeSlider.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/PopoverWindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

namespace quavella::testing {
namespace {

struct Node {
    QAccessibleInterface* iface;
    QAccessible::Role role;
    QString name;
    QString value;
    QString path;  // the names of the ancestors, "/"-joined
};

void walk(QAccessibleInterface* iface, const QString& path, std::vector<Node>& out) {
    if (!iface || !iface->isValid()) return;
    const QString name = iface->text(QAccessible::Name);
    out.push_back({iface, iface->role(), name, iface->text(QAccessible::Value), path});
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), path + "/" + name, out);
}

class AccessibilityTest : public MenuFixture {
protected:
    std::vector<Node> tree() const {
        std::vector<Node> nodes;
        walk(QAccessible::queryAccessibleInterface(view.get()), QString(), nodes);
        return nodes;
    }
    std::optional<Node> find(QAccessible::Role role, const QString& name) const {
        for (const Node& n : tree()) {
            if (n.role == role && n.name == name) return n;
        }
        return std::nullopt;
    }
    // Text nodes, and controls the keyboard can reach, that have no name: a screen reader says nothing.
    std::vector<QString> unnamed() const {
        std::vector<QString> out;
        for (const Node& n : tree()) {
            if (n.iface->state().invisible || !n.name.isEmpty()) continue;
            const bool focusable = n.iface->state().focusable;
            const bool text = n.role == QAccessible::StaticText;
            if (focusable || text) out.push_back(n.path + " role " + QString::number(n.role));
        }
        return out;
    }
};

TEST_F(AccessibilityTest, EveryControlOfARowSaysWhichAppItBelongsTo) {
    start();
    world.set(kApp, [](AppSetting& s) { s.volume = 0.5f; });
    world.settle();
    const QString app = "Player";

    const auto group = find(QAccessible::Grouping, app);
    ASSERT_TRUE(group);
    const struct {
        QAccessible::Role role;
        QString name;
        QString value;
    } controls[] = {
        {QAccessible::CheckBox, "Mute Player", ""},
        {QAccessible::Slider, "Player volume", "50%"},
        {QAccessible::ComboBox, "Player output", "System output"},
        {QAccessible::Grouping, "Player channels", ""},
        {QAccessible::RadioButton, "L+R", ""},
        {QAccessible::RadioButton, "L", ""},
        {QAccessible::RadioButton, "R", ""},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name.toStdString());
        const auto node = find(c.role, c.name);
        ASSERT_TRUE(node);
        EXPECT_TRUE(node->path.endsWith("/" + app) || node->path.endsWith("/" + app + "/Player channels"))
            << node->path.toStdString();  // inside the app's group
        if (!c.value.isEmpty()) {
            EXPECT_EQ(node->value, c.value);
        }
    }
    EXPECT_TRUE(find(QAccessible::RadioButton, "L+R")->iface->state().checked);
    EXPECT_FALSE(find(QAccessible::RadioButton, "R")->iface->state().checked);
    EXPECT_TRUE(unnamed().empty()) << unnamed().front().toStdString();

    const auto system = find(QAccessible::ComboBox, "System output");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->value, "speakers name");
    EXPECT_EQ(system->iface->relations(QAccessible::Label).size(), 1);  // the heading above it

    // The name on screen labels the row.
    const auto labels = group->iface->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->role(), QAccessible::StaticText);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), app);
}

TEST_F(AccessibilityTest, StatesAndValuesFollowTheRecordAndTheSliderTakesPercent) {
    start();
    world.set(kApp, [](AppSetting& s) {
        s.muted = true;
        s.volume = 1.25f;
        s.channels = ChannelMode::right;
    });
    world.settle();
    EXPECT_TRUE(find(QAccessible::CheckBox, "Mute Player")->iface->state().checked);
    EXPECT_TRUE(find(QAccessible::RadioButton, "R")->iface->state().checked);

    const auto slider = find(QAccessible::Slider, "Player volume");
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value, "125%");
    // For readers that speak the number rather than the text: its unit.
    EXPECT_EQ(slider->iface->text(QAccessible::Description), "Volume in percent, 0 to 150");
    QAccessibleValueInterface* value = slider->iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 125);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 150);
    EXPECT_EQ(value->minimumStepSize().toInt(), 1);

    value->setCurrentValue(40);  // as a screen reader sets it
    world.settle();
    EXPECT_FLOAT_EQ(record().volume, 0.4f);
    EXPECT_EQ(percent(), "40%");
}

TEST_F(AccessibilityTest, NamesFollowTheAppAndTheErrorLineIsText) {
    start();
    world.loginItems.failure = "the service is not available";
    QTest::mouseClick(view->findChild<QCheckBox*>("launchAtLogin"), Qt::LeftButton);
    world.settle();
    ASSERT_TRUE(world.controller->lastError());
    const auto error = find(QAccessible::StaticText, QString::fromStdString(*world.controller->lastError()));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->iface->state().invisible);

    world.apps.setApp(10, kApp, "Tom & Jerry");  // the app renamed itself, with an ampersand
    world.advance(AudioController::kRefreshInterval);
    world.settle();
    EXPECT_TRUE(find(QAccessible::Slider, "Tom & Jerry volume"));
    EXPECT_FALSE(find(QAccessible::Slider, "Player volume"));
    EXPECT_TRUE(find(QAccessible::Grouping, "Tom & Jerry"));
    EXPECT_TRUE(find(QAccessible::StaticText, "Tom & Jerry"));  // shown and read as it is
}

// Only what a user of this system can meet: no divider announced as an item of its own, in the panel or
// in an output list, and no notice about another platform's older system.
TEST_F(AccessibilityTest, NoDividersAndNoTextThatCannotShowHere) {
    start();
    world.set(kApp, [](AppSetting& s) { s.deviceUID = "dock"; });  // a missing device, named in the description
    world.settle();
    const std::vector<Node> nodes = tree();
    int listItems = 0;
    for (const Node& n : nodes) {
        SCOPED_TRACE((n.path + "/" + n.name).toStdString());
        EXPECT_NE(n.role, QAccessible::Separator);
        EXPECT_FALSE(n.name.contains("macOS"));
        if (n.role == QAccessible::ListItem) {
            ++listItems;
            EXPECT_FALSE(n.name.isEmpty());
        }
    }
    EXPECT_EQ(listItems, 2 + 4);  // the system picker's two devices; the row's "System output", two, "Disconnected"

    const auto output = find(QAccessible::ComboBox, "Player output");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->value, "Disconnected device");
    EXPECT_EQ(output->iface->text(QAccessible::Description), "dock (not connected)");
    const auto keep = find(QAccessible::CheckBox, "Keep this output after login, wake and replugging");
    ASSERT_TRUE(keep);
    EXPECT_EQ(keep->iface->text(QAccessible::Description), "Kept output: speakers name");
}

// Qt leaves pop-up windows out of the application's children; the panel is one on X11, and a screen
// reader walking down from the application must still find it while it is open.
TEST(AccessibilityShell, TheOpenPanelIsAChildOfTheApplication) {
    UiWorld world;
    world.device("speakers");
    world.app(10, "org.example.Player", "Player");
    AppDelegate delegate(world.ports());
    delegate.setTrayWaitMs(60'000);
    delegate.applicationDidFinishLaunching();
    world.controller = delegate.audio();
    world.settle();
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    const auto children = [&] {
        QList<QObject*> objects;
        for (int i = 0; i < application->childCount(); ++i) {
            QAccessibleInterface* child = application->child(i);
            if (child) {
                objects << child->object();
                EXPECT_EQ(application->indexOfChild(child), i);
                EXPECT_EQ(child->parent()->object(), qApp);
            }
        }
        return objects;
    };
    EXPECT_FALSE(children().contains(delegate.popover()));

    delegate.togglePopover();
    world.settle();
    ASSERT_TRUE(delegate.popover()->isVisible());
    ASSERT_EQ(delegate.popover()->windowType(), Qt::Popup);
    EXPECT_TRUE(children().contains(delegate.popover()));
    std::vector<Node> nodes;
    walk(application, QString(), nodes);
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.name == "Player volume"; }));

    delegate.togglePopover();
    EXPECT_FALSE(children().contains(delegate.popover()));
}

}  // namespace
}  // namespace quavella::testing
