// Feeds arbitrary bytes to the settings-document reader. It must never crash, and every document
// it accepts must survive writing and reading again unchanged, volumes bit for bit.

#include "model/SettingsDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Compares bit patterns, because == would take 0.0 and -0.0 as equal and a NaN as different from
// itself.
bool sameVolume(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameMap(const quavella::SettingsMap& a, const quavella::SettingsMap& b) {
    if (a.size() != b.size()) return false;
    // Entries are paired by position, so equal maps must iterate in the same order. The size check
    // above lets the test on left bound right as well.
    for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
        if (left->first != right->first) return false;
        const auto& x = left->second;
        const auto& y = right->second;
        if (!sameVolume(x.volume, y.volume) || x.muted != y.muted || x.deviceUID != y.deviceUID ||
            x.channels != y.channels) {
            return false;
        }
    }
    return true;
}

// Aborting is what makes the fuzzer record the input as a crash; a plain return would count as a
// pass.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "settings document: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quavella;
    auto parsed = SettingsDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // Rejecting malformed input is a correct outcome, so the run ends here without a failure.
    if (!parsed) return 0;
    auto written = SettingsDocument::serialize(*parsed);
    if (!written) fail("an accepted document could not be written");
    auto reread = SettingsDocument::parse(*written);
    if (!reread) fail("the written document was rejected");
    if (!sameMap(*parsed, *reread)) fail("the written document reads back differently");
    // Compares the text written from the reread map with the first text, which catches output that
    // varies although the maps match.
    if (SettingsDocument::serialize(*reread) != written) fail("writing is not stable");
    return 0;
}
