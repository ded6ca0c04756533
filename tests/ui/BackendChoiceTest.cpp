// Which audio backend the utility asks for: the option beats the environment; unknown names are errors.

#include "ui/shell/BackendChoice.h"

#include <gtest/gtest.h>

namespace quavella {
namespace {

// Runs each table row through chooseBackend and compares both results: the chosen backend and the
// error text.
TEST(BackendChoice, OptionBeatsEnvironmentAndUnknownNamesAreSaid) {
    struct Case {
        std::vector<std::string> args;
        const char* environment;
        BackendChoice expected;
        // Null expects no error. Both sides fall back to "", so the comparison covers that case
        // too.
        const char* error;
    };
    // An explicit auto counts as a choice: with demo in the environment, --backend=auto still
    // gives automatic. After an error the choice is automatic as well.
    const Case cases[] = {
        {{}, nullptr, BackendChoice::automatic, nullptr},
        {{}, "", BackendChoice::automatic, nullptr},
        {{}, "demo", BackendChoice::demo, nullptr},
        {{}, "pipewire", BackendChoice::pipewire, nullptr},
        {{"--backend=demo"}, "pipewire", BackendChoice::demo, nullptr},
        {{"--backend=auto"}, "demo", BackendChoice::automatic, nullptr},
        {{"-platform", "offscreen", "--backend=pipewire"}, nullptr, BackendChoice::pipewire, nullptr},
        {{}, "jack", BackendChoice::automatic, "QUAVELLA_BACKEND: unknown backend \"jack\" (use pipewire, demo or auto)"},
        {{"--backend="}, nullptr, BackendChoice::automatic, "--backend: unknown backend \"\" (use pipewire, demo or auto)"},
    };
    for (const Case& c : cases) {
        BackendChoiceResult result = chooseBackend(c.args, c.environment);
        // A null environment is printed as (unset), because a null char pointer must not be
        // streamed.
        EXPECT_EQ(result.choice, c.expected) << (c.environment ? c.environment : "(unset)");
        EXPECT_EQ(result.error.value_or(""), c.error ? c.error : "");
    }
}

}  // namespace
}  // namespace quavella
