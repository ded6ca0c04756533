/*
 * Finds a window's top-left corner by shrinking the screen area by the margin, clamping x into it,
 * then trying y below the anchor, above it, and last clamped on the roomier side.
 */
#include "ui/panel/ScreenPlacement.h"

#include <algorithm>

namespace quavella::ScreenPlacement {

namespace {

// The start of a span of that length kept inside [first, last], or at first when it is longer.
int keptInside(int start, int length, int first, int last) {
    // QRect's right and bottom are inclusive, hence the + 1: within 8 to 991, a length of 300
    // starts at 692 at the latest. The max keeps clamp's bounds in order when the window is longer
    // than the span.
    return std::clamp(start, first, std::max(first, last + 1 - length));
}

}  // namespace

QPoint at(QSize size, const QRect& anchor, const QRect& area) {
    const QRect inner = area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (anchor.isEmpty()) {
        return {keptInside(inner.right() + 1 - size.width(), size.width(), inner.left(), inner.right()), inner.top()};
    }
    const int x = keptInside(anchor.x() + anchor.width() / 2 - size.width() / 2, size.width(), inner.left(),
                             inner.right());
    const int below = std::max(anchor.bottom() + 1, inner.top());
    const int above = std::min(anchor.top() - size.height(), inner.bottom() + 1 - size.height());
    int y = below;
    if (below + size.height() > inner.bottom() + 1) {
        if (above >= inner.top()) {
            y = above;
        } else {
            const bool moreRoomBelow = area.bottom() - anchor.bottom() >= anchor.top() - area.top();
            y = keptInside(moreRoomBelow ? below : above, size.height(), inner.top(), inner.bottom());
        }
    }
    return {x, y};
}

}  // namespace quavella::ScreenPlacement
