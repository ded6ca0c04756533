#pragma once
// The per-app volume slider: 0 to 150 % on a fine integer scale. A drag that ends near 100 % lands on
// exactly 100 %, so an app dragged back to full volume loses its route. Screen readers get the value
// in percent (see VolumeSliderAccessible). Groove and knob are drawn in the palette's colours, each
// made to stand out from the panel (3:1) where the palette's own does not.
// A press in which the knob never moves is no drag: its release changes nothing.

#include <QSlider>

namespace quavella {

class VolumeSlider : public QSlider {
    Q_OBJECT
public:
    // Slider positions per 1.0 of volume; the slider spans 0 to 1.5.
    static constexpr int kScale = 10000;
    static constexpr double kMaxVolume = 1.5;
    // A drag released within this much of 1.0 (either side, inclusive) snaps to 1.0.
    static constexpr int kDetent = kScale / 50;

    explicit VolumeSlider(QWidget* parent = nullptr);

    // The knob position for a stored volume: clamped to the range, 0 for NaN.
    static int position(float volume);
    static float volume(int position) { return static_cast<float>(static_cast<double>(position) / kScale); }
    // Where a drag released at this position lands.
    static int released(int position);

    // How the slider is drawn in this palette: the groove left of the knob, the groove right of it, the
    // knob's face and its edge.
    struct Colours {
        QColor filled;
        QColor empty;
        QColor knob;
        QColor knobEdge;
    };
    static constexpr double kContrast = 3.0;
    static Colours colours(const QPalette& palette);

protected:
    // The groove, the knob and, once the keyboard moved the focus, a frame like the panel's other controls.
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr qreal kGrooveHeight = 4.0;
    static constexpr qreal kKnobEdge = 1.5;

    bool dragged_ = false;  // the knob moved since it was pressed
};

}  // namespace quavella
