/*
 * Reports a version that can be changed at any time; the default, 15.0.0, satisfies both feature
 * versions in model/OSVersion.h.
 */
#pragma once

#include "model/OSVersion.h"

namespace quavella {

class FixedOSVersion final : public OSVersion {
public:
    explicit FixedOSVersion(OperatingSystemVersion v = {15, 0, 0}) : version_(v) {}
    OperatingSystemVersion version() const override { return version_; }
    void set(OperatingSystemVersion v) { version_ = v; }

private:
    OperatingSystemVersion version_;
};

}  // namespace quavella
