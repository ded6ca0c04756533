#pragma once
// Which listed app a script means: its key, or its name or the start of it in any case (Unicode case
// folding), as long as that fits one app only.

#include "model/AudioApp.h"

#include <string>
#include <string_view>
#include <vector>

namespace quavella::AppLookup {

struct Match {
    const AudioApp* app = nullptr;  // nothing when no app or several apps fit
    std::string error;              // then why, naming the candidates
};

// In this order: an app whose key is exactly the query; the one app whose name equals it ignoring
// case; the one app whose name starts with it ignoring case.
Match find(const std::vector<AudioApp>& apps, std::string_view query);

}  // namespace quavella::AppLookup
