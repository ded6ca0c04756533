#pragma once
// The text styles of the panel, derived from the application font so that they follow the desktop's size.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace quavella::Fonts {

QFont headline();  // section headings: the body size, bold
QFont callout();   // toggles, buttons and notices: a little smaller than the body
QFont caption();   // the percentage and the error line: the platform's small font, never smaller

// Secondary text: the palette's text colour, faded.
QColor secondary(const QPalette& palette);

// The panel's two colours of its own, and how they are drawn on this palette's window: made darker or
// lighter where they would not stand out from it (3:1 for the symbol, 4.5:1 for the error text).
inline const QColor kPlayingGreen{0x2d, 0xa4, 0x4e};
inline const QColor kErrorRed{0xe0, 0x1b, 0x24};
QColor playingGreen(const QPalette& palette);
QColor errorRed(const QPalette& palette);

}  // namespace quavella::Fonts
