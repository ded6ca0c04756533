#pragma once
// One application in the panel's list: icon, name, playing indicator and output picker on top; mute,
// volume, percentage and channel mode below. Keeps no state: it shows the controller's record for the
// app and every change goes through AudioController::update.

#include "model/AudioApp.h"
#include "model/AudioController.h"

#include <QString>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

namespace quavella {

class ElidedLabel;
class SegmentedControl;

class AppRow : public QWidget {
    Q_OBJECT
public:
    // Slider positions per 1.0 of volume; the slider spans 0 to 1.5.
    static constexpr int kSliderScale = 10000;
    static constexpr double kMaxVolume = 1.5;

    AppRow(std::shared_ptr<AudioController> audio, AudioApp app, QWidget* parent = nullptr);

    const AudioApp& app() const { return app_; }
    // Takes the app's latest entry from the list and shows the controller's current values.
    void setApp(AudioApp app);
    void render();

    // The volume as a whole percentage ("13%"); "--%" when it has none (not finite, out of range).
    static QString percentText(float volume);
    static int sliderPosition(float volume);

private:
    void renderIcon();
    void renderOutputPicker(const AppSetting& record);
    void change(const AudioController::Mutation& mutation);

    std::shared_ptr<AudioController> audio_;
    AudioApp app_;
    std::optional<std::string> shownIconSource_;
    bool iconShown_ = false;

    QLabel* icon_;
    ElidedLabel* name_;
    QLabel* playing_;
    QComboBox* output_;
    QToolButton* mute_;
    QSlider* volume_;
    QLabel* percent_;
    SegmentedControl* channels_;
};

}  // namespace quavella
