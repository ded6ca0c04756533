#pragma once
// Runs a scenario, one JSON step per line, printing one compact JSON line per snapshot.

#include <iosfwd>

namespace quavella {

class ScenarioRunner {
public:
    static constexpr int kBadInput = 2;
    static constexpr int kCannotWrite = 1;

    ScenarioRunner(std::istream& input, std::ostream& output, std::ostream& errors)
        : input_(input), output_(output), errors_(errors) {}

    // 0 when every line ran; kBadInput after reporting "line N: <what>" for the first bad line;
    // kCannotWrite when the output has gone (a closed pipe).
    int run();

private:
    std::istream& input_;
    std::ostream& output_;
    std::ostream& errors_;
};

}  // namespace quavella
