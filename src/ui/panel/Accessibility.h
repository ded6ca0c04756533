#pragma once
// Installs the panel's accessible interfaces with Qt: the application lists the open panel among its
// children, each app row is a group named after its app, the channel picker is a group of radio
// segments, the volume slider reports percent and the device pickers are named after what they choose
// for.

namespace quavella::Accessibility {

// Once per process, before anything asks Qt for an accessible interface (the application's is made
// once and kept); later calls do nothing.
void install();

}  // namespace quavella::Accessibility
