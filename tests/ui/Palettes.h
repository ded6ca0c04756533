/*
 * Builds the palettes in memory, so that tests can loop over all(), hand each one to a widget with
 * setPalette() and use its name in traces and snapshot names. The light one comes from the
 * application's style, so a QApplication must exist first; the dark ones spell out their colours.
 */
#pragma once
// The palettes the panel is looked at in: Fusion's own light one, a common dark one for Fusion (whose
// highlighted text is black), and the colours a dark GTK theme hands to Qt (Adwaita dark).

#include <QApplication>
#include <QPalette>
#include <QStyle>

#include <string>
#include <vector>

namespace quavella::testing::Palettes {

inline QPalette light() { return QApplication::style()->standardPalette(); }

// setColor() without a group sets the role for active, inactive and disabled alike, so disabled
// text gets the same colour as enabled text here. Roles not named stay unset.
inline QPalette dark() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(42, 42, 42));
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(36, 36, 36));
    p.setColor(QPalette::Dark, QColor(30, 30, 30));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(42, 42, 42));
    p.setColor(QPalette::ToolTipText, Qt::white);
    return p;
}

inline QPalette gtkDark() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
    p.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    p.setColor(QPalette::AlternateBase, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xec));
    p.setColor(QPalette::Button, QColor(0x37, 0x37, 0x37));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xec));
    p.setColor(QPalette::Light, QColor(0x4f, 0x4f, 0x4f));
    p.setColor(QPalette::Midlight, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Dark, QColor(0x1b, 0x1b, 0x1b));
    p.setColor(QPalette::Shadow, Qt::black);
    // Dark blue on the dark grey window is only about 1.6:1 by the WCAG formula, so a control
    // drawn in the plain highlight would miss a 3:1 check.
    p.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x1c, 0x1c, 0x1c));
    p.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xec));
    return p;
}

struct Named {
    std::string name;
    QPalette palette;
};

// Built afresh on each call, so the light palette follows the style set at that moment.
inline std::vector<Named> all() { return {{"light", light()}, {"dark", dark()}, {"gtk-dark", gtkDark()}}; }

}  // namespace quavella::testing::Palettes
