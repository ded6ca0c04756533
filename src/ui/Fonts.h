#pragma once
// The text styles of the panel, derived from the application font so that they follow the desktop's size.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace quavella::Fonts {

QFont headline();  // section headings: the body size, bold
QFont callout();   // toggles, buttons and notices: a little smaller than the body
QFont caption();   // the percentage and the error line: smaller still

// Secondary text: the palette's text colour, faded.
QColor secondary(const QPalette& palette);

// The two fixed colours of the panel.
inline const QColor kPlayingGreen{0x2d, 0xa4, 0x4e};
inline const QColor kErrorRed{0xe0, 0x1b, 0x24};

}  // namespace quavella::Fonts
