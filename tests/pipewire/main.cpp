// The end-to-end suite on a real PipeWire: one private set of daemons for the whole program.

#include "pipewire/PipeWireDaemons.h"
#include "pipewire/PipeWireWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace quavella::testing;

// Googletest calls SetUp before the first test and TearDown after the last, so one set of daemons
// serves the whole run.
class PipeWireEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        daemons_ = std::make_unique<PipeWireDaemons>();
        // A failed start raises no googletest failure here: its text goes to unavailableBecause,
        // and the early return skips setting available.
        if (auto failure = daemons_->start()) {
            PipeWireSuite::unavailableBecause = *failure;
            return;
        }
        PipeWireSuite::available = true;
    }
    void TearDown() override { daemons_.reset(); }

    // Dereferences the pointer unchecked, so it may be called only between SetUp and TearDown.
    static PipeWireDaemons& daemons() { return *daemons_; }

private:
    static std::unique_ptr<PipeWireDaemons> daemons_;
};

std::unique_ptr<PipeWireDaemons> PipeWireEnvironment::daemons_;

}  // namespace

namespace quavella::testing {
PipeWireDaemons& suiteDaemons() { return PipeWireEnvironment::daemons(); }
}  // namespace quavella::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* required = std::getenv("QUAVELLA_REQUIRE_PIPEWIRE");
    // Only the exact value "1" gives true; an unset variable, "0" or "true" gives false.
    PipeWireSuite::required = required && std::strcmp(required, "1") == 0;
    PipeWireSuite::probe = QUAVELLA_PIPEWIRE_PROBE;
    PipeWireSuite::utility = QUAVELLA_UTILITY;
    ::testing::AddGlobalTestEnvironment(new PipeWireEnvironment);
    return RUN_ALL_TESTS();
}
