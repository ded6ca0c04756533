/*
 * Builds each style from the application font at the moment of the call, so a font already handed
 * out does not follow a later change.
 */
#include "ui/Fonts.h"

#include <QApplication>

#include <algorithm>

namespace quavella::Fonts {

namespace {

QFont scaled(double factor, double minimumPoints) {
    QFont font = QApplication::font();
    // A font sized in pixels reports -1 points and stays unscaled. A 9-point body gives a caption
    // of 6.9, raised to 7.
    if (font.pointSizeF() > 0) font.setPointSizeF(std::max(minimumPoints, font.pointSizeF() * factor));
    return font;
}

}  // namespace

QFont headline() {
    QFont font = QApplication::font();
    font.setWeight(QFont::DemiBold);
    return font;
}

// The factors keep the proportions of the usual 13-point body: callout 12, caption 10.
QFont callout() { return scaled(12.0 / 13.0, 7.5); }
QFont caption() { return scaled(10.0 / 13.0, 7.0); }

QColor secondary(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

}  // namespace quavella::Fonts
