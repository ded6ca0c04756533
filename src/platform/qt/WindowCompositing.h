#pragma once
// Whether the window system composites windows now, so that a window may have transparent parts
// (rounded corners): always on Wayland; on X11 while a compositing manager holds its selection; never
// on the offscreen and other platforms.

namespace quavella::WindowCompositing {

bool active();

}  // namespace quavella::WindowCompositing
