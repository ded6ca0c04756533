#pragma once
// Display order of the application list: playing first, then by name after full
// Unicode lower-casing and canonical normalisation, compared by code points.

#include "model/AudioApp.h"

#include <string>
#include <string_view>
#include <vector>

namespace quavella::AppSorting {

// The text whose byte order (UTF-8) is the code-point order of the folded, normalised name.
std::string nameKey(std::string_view name);

// Stable: apps with equal playing state and key keep their relative order.
void sortForDisplay(std::vector<AudioApp>& apps);

}  // namespace quavella::AppSorting
