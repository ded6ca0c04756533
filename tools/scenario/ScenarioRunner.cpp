/*
 * Feeds each line through StepParser, then ScenarioWorld's check and apply, stopping at the first
 * failure. Since check comes before apply, a step it refuses leaves the world untouched.
 */
#include "ScenarioRunner.h"

#include "ScenarioError.h"
#include "ScenarioWorld.h"
#include "StepParser.h"

#include <istream>
#include <ostream>
#include <string>

namespace quavella {

int ScenarioRunner::run() {
    ScenarioWorld world;
    std::string line;
    // Comments and blank lines count too, so the reported number matches the scenario text.
    for (long number = 1; std::getline(input_, line); ++number) {
        if (StepParser::isComment(line)) continue;
        try {
            const auto step = StepParser::parse(line);
            world.check(step);
            if (auto snapshot = world.apply(step)) {
                // Without the replace handler, dump would throw on invalid UTF-8. The flush brings
                // a failed write to light in the test below.
                output_ << snapshot->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                        << std::flush;
                if (!output_) {
                    errors_ << "cannot write the output\n";
                    return kCannotWrite;
                }
            }
        } catch (const ScenarioError& e) {
            errors_ << "line " << number << ": " << e.what() << '\n';
            return kBadInput;
        }
    }
    // getline ends the loop both at the end of input and on a read error; bad() tells the error
    // apart.
    if (input_.bad()) {
        errors_ << "cannot read the scenario\n";
        return kBadInput;
    }
    return 0;
}

}  // namespace quavella
