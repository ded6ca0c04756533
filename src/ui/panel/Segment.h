#pragma once
// One segment of a SegmentedControl: a checkable button that draws its part of the joined control. The
// selected segment is filled with the palette's highlight, made darker or lighter where the palette's own
// does not stand out from the unselected segments or does not carry its text; the focused segment has a
// frame in its text colour.

#include <QAbstractButton>

namespace quavella {

class Segment : public QAbstractButton {
    Q_OBJECT
public:
    // Least contrast of the selected segment's fill against the unselected ones, and of a label
    // against its fill.
    static constexpr double kFillContrast = 3.0;
    static constexpr double kTextContrast = 4.5;

    Segment(const QString& text, QWidget* parent = nullptr);

    struct Colours {
        QColor fill;
        QColor text;
    };
    // How a selected segment is drawn in this palette.
    static Colours selected(const QPalette& palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quavella
