#pragma once
// The preamble every end-to-end test on the suite's private PipeWire shares: the test is skipped (or, when
// PipeWire is required, fails) without the suite's daemons; it has a world whose devices are named after the
// test, its default stereo sink "speakers" with a monitor when it asks for them, and the real utility started on
// the suite's PipeWire.
//
// Before a test asserts that something did not happen, it waits on a barrier, never a sleep:
// world.settle() (the server answered a round trip, the backend handled everything before it, and what that
// posted has run), a round trip through the real utility (`quavella ctl status`), or the utility's quit; and for
// WirePlumber's memory of streams, wirePlumberMemory() (WirePlumber has written all it noted before).

#include "model/AppSetting.h"
#include "pipewire/PipeWireWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quavella::testing {

class PipeWireEndToEnd : public ::testing::Test {
public:
    // The tray utility on the suite's PipeWire (offscreen, on the test desktop), with these variables besides.
    static Subprocess startUtility(const std::vector<std::string>& environment = {});
    // What the utility finds stored when it starts: these apps' settings, and no output to keep.
    static void storeSettings(const SettingsMap& settings);

protected:
    void SetUp() override;

    // The test's default sink, "speakers" (stereo), and what reaches it.
    SinkMonitor& addSpeakers();
    // WirePlumber's memory of streams as it writes it, once it has written everything it noted so far: it
    // writes a second after a change, all at once, so a stream of the test's own changed now is in it once
    // everything noted before is.
    std::string wirePlumberMemory();

    PipeWireWorld world{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::string speakers;  // once added
};

// The utility is not built without Qt: its tests skip.
#define QUAVELLA_NEED_UTILITY()                                                                         \
    do {                                                                                                \
        if (::quavella::testing::PipeWireSuite::utility.empty())                                        \
            GTEST_SKIP() << "the tray utility is not built (no Qt)";                                    \
    } while (0)

}  // namespace quavella::testing
