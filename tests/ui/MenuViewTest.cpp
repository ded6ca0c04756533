#include "ui/MenuView.h"

#include "UiWorld.h"
#include "ui/AppRow.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quavella::testing {
namespace {

// Saves a picture of the widget into the build folder for a look at the layout.
void snapshot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("QUAVELLA_TEST_OUTPUT", QDir::tempPath());
    widget.grab().save(QDir(dir).filePath(name + ".png"));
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
}

}  // namespace
}  // namespace quavella::testing
