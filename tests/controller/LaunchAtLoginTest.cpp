/*
 * Switches launch at login on and off by both routes: the login-item service, and on system
 * version 12.6 a launch agent file written under the home directory. Both cases check that a
 * failure sets lastError, that a later success leaves that message standing, and how often
 * observers are called.
 */
#include "support/ControllerWorld.h"
#include "support/PlistReader.h"

#include <gtest/gtest.h>


namespace quavella {
namespace {

using testing::ControllerWorld;

const std::string kMissingFile = "Launch at login: No such file or directory";

TEST(LaunchAtLogin, TheLoginItemServiceReportsFailuresAndKeepsThemAfterSuccess) {
    ControllerWorld w;
    w.device("speakers");
    auto& c = w.start();
    int notifications = 0;
    c.addObserver([&] { ++notifications; });

    c.setLaunchAtLogin(true);
    EXPECT_TRUE(c.launchAtLogin());
    EXPECT_EQ(w.loginItems.registerCalls, 1);
    EXPECT_EQ(notifications, 1);

    c.setLaunchAtLogin(true);  // no short cut for the value already in effect
    EXPECT_EQ(w.loginItems.registerCalls, 2);
    EXPECT_EQ(notifications, 2);

    // While this text is set the service refuses the call, so its status stays enabled. lastError
    // becomes the prefix "Launch at login: " followed by the text.
    w.loginItems.failure = "Operation not permitted";
    c.setLaunchAtLogin(false);
    EXPECT_EQ(c.lastError(), "Launch at login: Operation not permitted");
    EXPECT_TRUE(c.launchAtLogin()) << "the toggle reads the real state";

    w.loginItems.failure.reset();
    c.setLaunchAtLogin(false);
    EXPECT_FALSE(c.launchAtLogin());
    EXPECT_EQ(c.lastError(), "Launch at login: Operation not permitted") << "success leaves the message";

    w.loginItems.setStatus(LoginItemStatus::enabled);
    c.refreshLaunchAtLogin();
    ASSERT_TRUE(c.launchAtLogin());
    w.loginItems.setStatus(LoginItemStatus::requiresApproval);
    // requiresApproval reads as off, although the item is registered.
    c.refreshLaunchAtLogin();
    EXPECT_FALSE(c.launchAtLogin());
}

TEST(LaunchAtLogin, OlderSystemsWriteALaunchAgentWithExactlyFourKeys) {
    ControllerWorld w;
    w.version.set({12, 6, 0});
    w.device("speakers");
    // The path holds &, < and >, which XML reserves. Reading the file back must give the same
    // path, so an unescaped write would fail here.
    PosixFileSystem fs(w.home().string(), "/opt/Q & A/<bin>/quavella");
    LaunchAgentLoginItemService agent(fs);
    // Only the last port is replaced, by the agent over this file system. Both are declared before
    // the controller, so they are destroyed after it.
    auto ports = w.ports();
    auto c = AudioController::create(ControllerPorts{ports.hardware, ports.defaults, ports.runningApplications,
                                                     ports.responsibleProcesses, ports.mainQueue, ports.timers,
                                                     ports.systemEvents, ports.clock, ports.osVersion,
                                                     ports.loginItems, agent});
    EXPECT_FALSE(c->launchAtLogin());
    int notifications = 0;
    c->addObserver([&] { ++notifications; });

    c->setLaunchAtLogin(false);
    EXPECT_EQ(c->lastError(), kMissingFile) << "deleting a missing file fails";
    EXPECT_EQ(notifications, 2) << "the error, then the change notification";

    c->setLaunchAtLogin(true);
    EXPECT_TRUE(c->launchAtLogin());
    EXPECT_EQ(c->lastError(), kMissingFile) << "success leaves the message";
    EXPECT_EQ(w.loginItems.registerCalls, 0);

    std::string text = testing::readFile(w.home() / "Library/LaunchAgents/local.quavella.Quavella.plist");
    auto plist = test::PlistReader::parse(text);
    ASSERT_TRUE(plist) << text;
    ASSERT_TRUE(plist->dictionary());
    const Dictionary& d = *plist->dictionary();
    // Four entries together with the four lookups below leave no room for an extra key.
    EXPECT_EQ(d.size(), 4u);
    EXPECT_EQ(d.at("Label"), DescriptionValue("local.quavella.Quavella"));
    EXPECT_EQ(d.at("ProgramArguments"), DescriptionValue(DescriptionArray{"/opt/Q & A/<bin>/quavella"}));
    EXPECT_EQ(d.at("RunAtLoad"), DescriptionValue(true));
    EXPECT_EQ(d.at("LimitLoadToSessionType"), DescriptionValue("Aqua"));

    c->setLaunchAtLogin(true);  // the value in effect: the file is written again, and observers hear of it
    EXPECT_TRUE(c->launchAtLogin());
    // Two calls came from the failed removal, then one from each successful write: 2 + 1 + 1 = 4.
    EXPECT_EQ(notifications, 4);

    c->setLaunchAtLogin(false);
    EXPECT_FALSE(c->launchAtLogin());
}

}  // namespace
}  // namespace quavella
