#pragma once
// Installs the panel's accessible interfaces with Qt: each app row is a group named after its app, the
// channel picker is a group of radio segments, the volume slider reports percent and the device
// pickers are named after what they choose for.

namespace quavella::Accessibility {

// Once per process, before the panel is built; later calls do nothing.
void install();

}  // namespace quavella::Accessibility
