#pragma once
// The application's style with the panel's own focus frame: where the style would draw its focus cue
// (the frame around a check box's label, a button's outline), the frame of FocusFrame is drawn
// instead, in the palette's highlight made to stand out from the panel (3:1). Everything else is the
// application's style unchanged.

#include <QProxyStyle>

namespace quavella {

class PanelStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit PanelStyle(QObject* parent = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace quavella
