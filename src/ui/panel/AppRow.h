#pragma once
// One application in the panel's list: icon, name, playing indicator and output picker on top; mute,
// volume, percentage and channel mode below. Keeps no state: it shows the controller's record for the
// app and every change goes through AudioController::update. For assistive technology the row is a
// group named after the app, and each control's name says which app it belongs to.

#include "model/AudioApp.h"
#include "model/AudioController.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

namespace quavella {

class DeviceNames;
class DevicePicker;
class ElidedLabel;
class SegmentedControl;
class SymbolButton;
class VolumeSlider;

class AppRow : public QWidget {
    Q_OBJECT
public:
    // names, when given (it outlives the row), names a missing device in its entry's tooltip.
    AppRow(std::shared_ptr<AudioController> audio, AudioApp app, const DeviceNames* names = nullptr,
           QWidget* parent = nullptr);

    const AudioApp& app() const { return app_; }
    // Takes the app's latest entry from the list and shows the controller's current values.
    void setApp(AudioApp app);
    void render();

    // The controls in focus order: mute, volume, output, then the segments (of which the Tab key stops
    // at one, the selected or last focused).
    QList<QWidget*> focusChain() const;
    // The app's name as shown; it labels the row for screen readers.
    QWidget* nameLabel() const;

    // The volume as a whole percentage ("13%", "250%"); "—" when it is not a number or infinite, and
    // ">9999%" (or "<-9999%") when its percentage does not fit a 64-bit integer.
    static QString percentText(float volume);

protected:
    void changeEvent(QEvent* event) override;

private:
    void renderIcon();
    void renderNames();
    void renderVolume(const AppSetting& record);
    void renderPercent(const QString& text);
    void renderOutputPicker(const AppSetting& record);
    void change(const AudioController::Mutation& mutation);

    std::shared_ptr<AudioController> audio_;
    AudioApp app_;
    const DeviceNames* names_ = nullptr;
    // What the icon frame shows now: the icon's source, at which pixel ratio; reset by a palette change.
    std::optional<std::string> shownIconSource_;
    qreal shownRatio_ = 0;
    QString namedFor_;

    QLabel* icon_ = nullptr;
    ElidedLabel* name_ = nullptr;
    QLabel* playing_ = nullptr;
    DevicePicker* output_ = nullptr;
    SymbolButton* mute_ = nullptr;
    VolumeSlider* volume_ = nullptr;
    QLabel* percent_ = nullptr;
    SegmentedControl* channels_ = nullptr;
};

}  // namespace quavella
