#pragma once
// Contrast between two colours as the WCAG defines it (1 to 21), and a colour nudged until it reaches a
// contrast against another: the panel's own drawing stays legible in whatever palette the desktop gives.

#include <QColor>

namespace quavella::Contrast {

// Relative luminance of an sRGB colour, 0 (black) to 1 (white); alpha is ignored.
double luminance(const QColor& colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ratio(const QColor& a, const QColor& b);

// The colour itself when it already reaches the ratio against the background; otherwise the colour made
// darker on a light background or lighter on a dark one, in small steps, until it does (or until it is
// black or white). Hue and saturation are kept as far as the lightness allows.
QColor atLeast(const QColor& colour, const QColor& background, double wanted);

}  // namespace quavella::Contrast
