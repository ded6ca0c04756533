#pragma once
// Random version-4 UUIDs for the routes' taps and aggregate devices.

#include <string>

namespace quavella {

// A fresh random UUID in canonical form: 36 characters, upper-case hexadecimal, four hyphens.
// Throws std::system_error when the system has no randomness to give.
std::string randomUUID();

}  // namespace quavella
