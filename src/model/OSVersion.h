/*
 * Lets code ask whether the system is new enough for a feature, against whatever version an
 * implementation reports.
 */
#pragma once

#include <compare>

namespace quavella {

struct OperatingSystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    // Compares major, then minor, then patch, following declaration order: 14.2.0 is above 14.1.9.
    // Reordering the fields changes every comparison.
    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// Versions at which features exist.
inline constexpr OperatingSystemVersion kProcessTapsVersion{14, 2, 0};
inline constexpr OperatingSystemVersion kLoginItemServiceVersion{13, 0, 0};

class OSVersion {
public:
    virtual ~OSVersion() = default;
    virtual OperatingSystemVersion version() const = 0;
    bool isAtLeast(OperatingSystemVersion v) const { return version() >= v; }
};

}  // namespace quavella
