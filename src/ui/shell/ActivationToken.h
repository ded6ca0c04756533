#pragma once
// Activation tokens (xdg-activation on Wayland): opaque strings a shell or a launcher hands to a
// program so that its window may come forward. They arrive from outside (a later launch, a tray host),
// so only a plausible one is passed on to the window system.

#include <QString>

namespace quavella::ActivationToken {

constexpr int kMaxLength = 512;

// Non-empty, at most kMaxLength characters, printable ASCII without spaces.
bool wellFormed(const QString& token);

}  // namespace quavella::ActivationToken
