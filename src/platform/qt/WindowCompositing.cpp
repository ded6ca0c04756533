#include "platform/qt/WindowCompositing.h"

#include "platform/qt/WindowSystem.h"

namespace quavella::WindowCompositing {

bool active() {
    if (WindowSystem::isWayland()) return true;
    // A compositing manager owns the selection "_NET_WM_CM_S<n>" of each screen it composites (EWMH).
    return WindowSystem::x11ScreenSelectionOwned("_NET_WM_CM_S");
}

}  // namespace quavella::WindowCompositing
