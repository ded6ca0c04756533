// Pictures of the panel for a reviewer, saved into the build folder: a disconnected device, a long
// device name, a selected channel segment and a muted app, and the open output list, in each palette.
// ctest runs these once more at scale factor 2 (files named "-x2").

#include "Palettes.h"
#include "Snapshots.h"
#include "UiWorld.h"
#include "ui/panel/AppRow.h"
#include "ui/panel/DevicePicker.h"
#include "ui/panel/MenuView.h"

#include <QAbstractItemView>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quavella::testing {
namespace {

constexpr const char* kLongName = "Studio Monitor Headphones (USB Audio Interface, rear output 3/4)";

class PanelScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        world.device("speakers");
        world.server.addDevice(SimDeviceSetup{0, "studio", kLongName, {2}, {}});
        world.app(10, "org.example.Music", "Music");
        world.app(11, "org.example.Call", "Video Call");
        world.app(12, "org.example.Podcasts", "Podcasts", false);
        world.start();
        world.controller->selectSystemOutput("studio");
        world.set("org.example.Music", [](AppSetting& s) { s.deviceUID = "dock"; });  // not plugged in
        world.set("org.example.Call", [](AppSetting& s) {
            s.deviceUID = "studio";
            s.channels = ChannelMode::left;
            s.volume = 0.8f;
        });
        world.set("org.example.Podcasts", [](AppSetting& s) {
            s.muted = true;
            s.volume = 0.45f;
        });
        view = std::make_unique<MenuView>(world.controller, [] {});
        view->resize(view->fittingSize());
        view->show();
        world.settle();
    }
    void TearDown() override { view.reset(); }

    UiWorld world;
    std::unique_ptr<MenuView> view;
};

TEST_F(PanelScreenshots, InEachPalette) {
    for (const auto& [name, palette] : Palettes::all()) {
        view->setPalette(palette);
        world.settle();
        const QString path = snapshotPath(QStringLiteral("panel-%1").arg(QString::fromStdString(name)));
        ASSERT_TRUE(view->grab().save(path));
        EXPECT_GT(QFileInfo(path).size(), 0);
    }
}

TEST_F(PanelScreenshots, OpenOutputList) {
    auto* picker = view->row("org.example.Music")->findChild<DevicePicker*>("outputPicker");
    for (const auto& [name, palette] : Palettes::all()) {
        view->setPalette(palette);
        world.settle();
        picker->showPopup();
        world.settle();
        QWidget* list = picker->view()->window();
        ASSERT_TRUE(list->isVisible());
        ASSERT_TRUE(list->grab().save(snapshotPath(QStringLiteral("panel-open-list-%1").arg(QString::fromStdString(name)))));
        picker->hidePopup();
    }
}

}  // namespace
}  // namespace quavella::testing
