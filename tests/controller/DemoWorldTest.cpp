// The demo world as the utility lists it in demo mode: one row per application, the browser's helper under the
// browser, and a route of the browser capturing both of its processes.

#include "platform/sim/DemoRunningApplications.h"
#include "support/ControllerWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quavella {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

AudioObjectID processOf(SimulatedAudioServer& server, std::int32_t pid) {
    for (const AudioProcess& p : AudioSystem::processes(server))
        if (p.pid == pid) return p.objectID;
    return 0;
}

TEST(DemoWorld, TheBrowsersHelperIsListedAndRoutedUnderTheBrowser) {
    DemoRunningApplications demo;  // outlives the world
    testing::ControllerWorld world;
    world.runningApplications = &demo;
    world.responsibleProcesses = &demo;
    world.server.populateDemoWorld();
    auto& controller = world.start();

    std::vector<std::string> keys;
    for (const AudioApp& app : controller.apps()) keys.push_back(app.id);
    EXPECT_THAT(keys, UnorderedElementsAre("org.example.Music", "org.example.WebBrowser", "org.example.VideoCall"));

    const AudioApp* browser = world.listed("org.example.WebBrowser");
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->name, "Web Browser");
    EXPECT_TRUE(browser->isPlaying) << "its helper plays";
    const AudioObjectID main = processOf(world.server, 4202);
    const AudioObjectID helper = processOf(world.server, 4203);
    ASSERT_NE(helper, 0u);
    EXPECT_THAT(browser->processObjectIDs, ElementsAre(main, helper));

    world.set("org.example.WebBrowser", [](AppSetting& s) { s.volume = 0.5f; });
    ASSERT_EQ(controller.routes().count("org.example.WebBrowser"), 1u);
    const AppTap& route = *controller.routes().at("org.example.WebBrowser");
    EXPECT_THAT(world.server.tapDescription(route.tapID())->processes, ElementsAre(main, helper));
}

}  // namespace
}  // namespace quavella
