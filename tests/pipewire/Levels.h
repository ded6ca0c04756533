#pragma once
// Reading a sink's recorded history (the peak of every millisecond of one channel): its silences, where a
// stream that should sound dropped out, and its sound, where a stream that should be elsewhere leaked.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace quavella::testing {

// Runs of consecutive milliseconds on one side of a level.
struct Runs {
    std::size_t count = 0;    // runs at least as long as asked for
    std::size_t total = 0;    // their milliseconds
    std::size_t longest = 0;
    std::vector<std::size_t> starts;  // where each began, in milliseconds from the history's start
    std::vector<std::size_t> lengths;

    std::string describe() const {
        std::string text = std::to_string(count) + " (" + std::to_string(total) + " ms, longest " +
                           std::to_string(longest) + " ms)";
        return text;
    }
};

// Runs of at least minLength milliseconds whose peaks are all below (silent) or all above (sounding) a level.
inline Runs runs(const std::vector<float>& history, bool sounding, float level, std::size_t minLength) {
    Runs result;
    std::size_t start = 0, length = 0;
    auto close = [&] {
        if (length >= minLength && length > 0) {
            ++result.count;
            result.total += length;
            result.longest = std::max(result.longest, length);
            result.starts.push_back(start);
            result.lengths.push_back(length);
        }
        length = 0;
    };
    for (std::size_t i = 0; i < history.size(); ++i) {
        const bool in = sounding ? history[i] > level : history[i] < level;
        if (!in) {
            close();
            continue;
        }
        if (length++ == 0) start = i;
    }
    close();
    return result;
}

// Dropouts of a stream that should sound throughout: silences of at least 5 ms, under a tenth of its level.
inline Runs dropouts(const std::vector<float>& history, float expectedLevel) {
    return runs(history, false, expectedLevel / 10, 5);
}

// Leaks onto a device that should not hear a stream: every millisecond with a peak over 0.01.
inline Runs leaks(const std::vector<float>& history) { return runs(history, true, 0.01f, 1); }

}  // namespace quavella::testing
