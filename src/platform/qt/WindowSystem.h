#pragma once
// Which window system the utility runs on, and what X11 says about the manager selections that
// desktop services (a compositing manager, a system tray) own.

#include <string>

namespace quavella::WindowSystem {

bool isWayland();
bool isX11();

// Whether some client owns the selection "<prefix><n>" of any X11 screen n, as a manager announces
// itself (EWMH, the XEmbed system tray). False off X11.
bool x11ScreenSelectionOwned(const std::string& prefix);

}  // namespace quavella::WindowSystem
