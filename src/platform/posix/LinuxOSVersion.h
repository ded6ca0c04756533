#pragma once

#include "model/OSVersion.h"

namespace quavella {

// Our audio backends offer process capture and the autostart entry serves as the
// login-item service, so Linux reports a version at which both exist.
class LinuxOSVersion final : public OSVersion {
public:
    OperatingSystemVersion version() const override { return {15, 0, 0}; }
};

}  // namespace quavella
