#pragma once

#include <string>

namespace quavella {

// An application's icon as the platform names it: a theme icon name or an image file path.
struct AppIcon {
    std::string source;
    friend bool operator==(const AppIcon&, const AppIcon&) = default;
};

}  // namespace quavella
