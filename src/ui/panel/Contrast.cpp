/*
 * Measures contrast from linearised sRGB channels and shifts a colour's HSL lightness until the
 * contrast suffices, judging each step by the same ratio() that callers use.
 */
#include "ui/panel/Contrast.h"

#include <algorithm>
#include <cmath>

namespace quavella::Contrast {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor atLeast(const QColor& colour, const QColor& background, double wanted) {
    if (ratio(colour, background) >= wanted) return colour;
    // Away from the background: against a light one (brighter than mid grey) darker, else lighter.
    const bool darken = luminance(background) > 0.18;
    const QColor hsl = colour.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    float lightness = hsl.lightnessF();
    QColor result = colour;
    // At 0.01 a step, 100 steps span the whole lightness range; a ratio that cannot be reached
    // ends the loop with the last colour tried.
    for (int step = 0; step < 100 && ratio(result, background) < wanted; ++step) {
        lightness = std::clamp(lightness + (darken ? -0.01f : 0.01f), 0.0f, 1.0f);
        result = QColor::fromHslF(hue, saturation, lightness, colour.alphaF());
        if (lightness == 0.0f || lightness == 1.0f) break;
    }
    return result.toRgb();
}

}  // namespace quavella::Contrast
