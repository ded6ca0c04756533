#pragma once
// A menu view on a started controller world, with lookups of a row's controls.

#include "UiWorld.h"
#include "ui/panel/AppRow.h"
#include "ui/panel/MenuView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quavella::testing {

// Where the style puts a horizontal slider's knob now, in the slider's coordinates.
inline QRect sliderHandle(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.orientation = Qt::Horizontal;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

// Picks an entry the way a user does: open the list, click the item.
inline void choose(QComboBox* box, int index) {
    box->showPopup();
    QAbstractItemView* list = box->view();
    const QRect item = list->visualRect(list->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    if (list->isVisible()) box->hidePopup();
}

class MenuFixture : public ::testing::Test {
protected:
    // A playing application "Player" (pid 10) on two devices, started and rendered.
    void SetUp() override {
        speakers = world.device("speakers");
        world.device("headset");
        world.app(10, kApp, "Player");
    }

    void TearDown() override { view.reset(); }

    void start() {
        world.start();
        view = std::make_unique<MenuView>(world.controller, [this] { ++quits; });
        view->resize(view->fittingSize());
        view->show();
        world.settle();
    }

    AppRow* row(const std::string& id = kApp) const { return view->row(id); }
    template <class W>
    W* control(const char* name, const std::string& id = kApp) const {
        AppRow* r = row(id);
        return r ? r->findChild<W*>(name) : nullptr;
    }
    QComboBox* picker(const std::string& id = kApp) const { return control<QComboBox>("outputPicker", id); }
    QSlider* slider(const std::string& id = kApp) const { return control<QSlider>("volume", id); }
    QString percent(const std::string& id = kApp) const { return control<QLabel>("percent", id)->text(); }
    AppSetting record(const std::string& id = kApp) const { return world.controller->setting(id); }

    static constexpr const char* kApp = "org.example.Player";
    UiWorld world;
    AudioObjectID speakers = 0;
    std::unique_ptr<MenuView> view;
    int quits = 0;
};

}  // namespace quavella::testing
