#pragma once
// Where the running utility answers scripts on the session bus. The interface is described in
// docs/local.quavella.Control1.xml.

namespace quavella::ControlBus {

inline constexpr char kService[] = "local.quavella.Quavella";
inline constexpr char kPath[] = "/local/quavella/Quavella";
inline constexpr char kInterface[] = "local.quavella.Control1";

// Error names of the replies; a malformed request gets org.freedesktop.DBus.Error.InvalidArgs.
inline constexpr char kUnknownApp[] = "local.quavella.Control1.Error.UnknownApp";
inline constexpr char kUnknownDevice[] = "local.quavella.Control1.Error.UnknownDevice";
inline constexpr char kFailed[] = "local.quavella.Control1.Error.Failed";
inline constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

// How long a script waits for the utility's answer.
inline constexpr int kCallTimeoutMs = 5000;

}  // namespace quavella::ControlBus
