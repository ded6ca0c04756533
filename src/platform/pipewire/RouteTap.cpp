/*
 * Matches a process to a tap by exact comparison with its stored keys.
 */
#include "platform/pipewire/RouteTap.h"

#include <algorithm>

namespace quavella {

bool RouteTap::captures(const std::string& processKey) const {
    return std::find(processKeys.begin(), processKeys.end(), processKey) != processKeys.end();
}

}  // namespace quavella
