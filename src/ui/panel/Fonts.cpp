#include "ui/panel/Fonts.h"

#include "ui/panel/Contrast.h"

#include <QApplication>

#include <algorithm>

namespace quavella::Fonts {

namespace {

QFont scaled(double factor, double minimumPoints) {
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0) font.setPointSizeF(std::max(minimumPoints, font.pointSizeF() * factor));
    return font;
}

}  // namespace

QFont headline() {
    QFont font = QApplication::font();
    font.setWeight(QFont::DemiBold);
    return font;
}

// The factor keeps the proportion of the usual 13-point body to a 12-point callout.
QFont callout() { return scaled(12.0 / 13.0, 7.5); }

// Platform themes that have a small font register it under this name; the others give the body font.
// Anything smaller is too small to read at 96 dpi.
QFont caption() { return QApplication::font("QSmallFont"); }

QColor secondary(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

QColor playingGreen(const QPalette& palette) {
    return Contrast::atLeast(kPlayingGreen, palette.color(QPalette::Window), 3.0);
}

QColor errorRed(const QPalette& palette) { return Contrast::atLeast(kErrorRed, palette.color(QPalette::Window), 4.5); }

}  // namespace quavella::Fonts
