#include "ui/panel/PanelStyle.h"

#include "ui/panel/FocusFrame.h"

#include <QPainter>
#include <QStyleOption>

namespace quavella {

namespace {
constexpr qreal kRadius = 3.0;
}

PanelStyle::PanelStyle(QObject* parent) : QProxyStyle() { setParent(parent); }

void PanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element == PE_FrameFocusRect) {
        // As the styles do: only once the keyboard has moved focus in the window.
        if (option->state & State_KeyboardFocusChange) {
            FocusFrame::draw(*painter, option->rect, FocusFrame::colour(option->palette), kRadius);
        }
        return;
    }
    if (element == PE_PanelButtonCommand && (option->state & State_HasFocus)) {
        // The button's face without the style's own (faint) focus outline, and the frame around it.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton face(*button);
            face.state &= ~State_HasFocus;
            QProxyStyle::drawPrimitive(element, &face, painter, widget);
            if (option->state & State_KeyboardFocusChange) {  // inside the outline, on the face
                FocusFrame::draw(*painter, option->rect.adjusted(1, 1, -1, -1), FocusFrame::colour(option->palette),
                                 kRadius);
            }
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace quavella
