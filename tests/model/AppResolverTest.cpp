/*
 * Checks how audio processes are attributed to applications and merged into one group per owner
 * key. A test fills two fakes, one holding the application records by pid and one naming the
 * responsible pid for a pid, then asks AppResolver through the fixture for a single owner or for
 * the groups of a whole process list. The fakes are fixture members, and GoogleTest constructs a
 * new fixture for each test, so registrations do not carry over. The object IDs are arbitrary;
 * what counts is the pid each one carries and its place in the list.
 */
#include "model/AppResolver.h"

#include "platform/fake/FakeResponsibleProcesses.h"
#include "platform/fake/FakeRunningApplications.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quavella {
namespace {

using testing::ElementsAre;

class AppResolverTest : public testing::Test {
protected:
    // The optional bundle ID stays empty here, so these processes can be attributed by their pid
    // alone.
    static AudioProcess process(AudioObjectID objectID, std::int32_t pid, bool running = false) {
        return AudioProcess{objectID, pid, std::nullopt, running};
    }
    // Both wrappers pass the same two fakes, so a single lookup and a grouping within one test
    // work from the same registrations.
    std::optional<AppResolver::Owner> resolveOwner(std::int32_t pid) {
        return AppResolver::resolveOwner(apps_, responsible_, pid);
    }
    auto groupByOwner(const std::vector<AudioProcess>& processes) {
        return AppResolver::groupByOwner(apps_, responsible_, processes);
    }

    FakeRunningApplications apps_;
    FakeResponsibleProcesses responsible_;
};

// The helper's own path does not end in .app, so only the redirection from 200 to 100 can bring
// object 11 into the browser's group. The group counts as playing because of object 11; object 10
// is not running.
TEST_F(AppResolverTest, HelperIsGroupedUnderTheResponsibleApplication) {
    apps_.setApp(100, "com.example.browser", "Browser");
    apps_.set(200, RunningApplication{"/Applications/Browser.app/Contents/Helpers/Helper", "com.example.helper",
                                      "Helper", std::nullopt});
    responsible_.set(200, 100);
    // The bundle ID the audio server reports is not consulted.
    AudioProcess helper{11, 200, std::string("com.example.helper"), true};

    auto groups = groupByOwner({process(10, 100), helper});

    ASSERT_EQ(groups.size(), 1u);
    const auto& group = groups.at("com.example.browser");
    EXPECT_EQ(group.owner.name, "Browser");
    EXPECT_THAT(group.ids, ElementsAre(10u, 11u));
    EXPECT_TRUE(group.playing);
}

// The applications under 0 and -1 are decoys: if such an answer were used as a pid, the lookup
// would succeed with the wrong key and the test would show it. For -5 nothing is registered, so
// using it would give no owner.
TEST_F(AppResolverTest, NonPositiveResponsibleResultKeepsTheOwnPid) {
    apps_.setApp(100, "com.example.app", "App");
    apps_.setApp(0, "com.example.zero", "Zero");
    apps_.setApp(-1, "com.example.minus", "Minus");
    for (std::int32_t answer : {0, -1, -5}) {
        responsible_.set(100, answer);
        auto owner = resolveOwner(100);
        ASSERT_TRUE(owner) << answer;
        EXPECT_EQ(owner->key, "com.example.app") << answer;
    }
}

// Pid 200 has neither a record nor a responsible process, so object 11 is dropped. Its running
// flag goes with it, which is why the browser's group is not playing.
TEST_F(AppResolverTest, WithoutResponsibleProcessesEveryProcessStandsForItself) {
    apps_.setApp(100, "com.example.browser", "Browser");  // 200 is its helper, but nobody says so

    auto groups = groupByOwner({process(10, 100), process(11, 200, true)});

    ASSERT_EQ(groups.size(), 1u);
    EXPECT_THAT(groups.at("com.example.browser").ids, ElementsAre(10u));
    EXPECT_FALSE(groups.at("com.example.browser").playing);
}

// Identifier and name fall back separately. Record 300 lacks both, so key and name are each
// "pid:300"; 301 lacks only the identifier and keeps its name.
TEST_F(AppResolverTest, MissingIdentifierAndNameFallBackToPidKey) {
    apps_.set(300, RunningApplication{"/opt/Tool.app", std::nullopt, std::nullopt, AppIcon{"tool"}});
    apps_.set(301, RunningApplication{"/opt/Named.app", std::nullopt, "Named", std::nullopt});
    apps_.set(302, RunningApplication{"/opt/Empty.app", "", "Empty", std::nullopt});
    responsible_.set(400, 300);

    auto redirected = resolveOwner(400);  // the key uses the pid after redirection
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->key, "pid:300");
    EXPECT_EQ(redirected->name, "pid:300");
    EXPECT_EQ(redirected->icon, AppIcon{"tool"});

    auto named = resolveOwner(301);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->key, "pid:301");
    EXPECT_EQ(named->name, "Named");
    EXPECT_EQ(named->icon, std::nullopt);

    // An empty identifier would put unrelated applications under one key.
    auto empty = resolveOwner(302);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->key, "pid:302");
}

// ElementsAre checks the order too: 7 comes before 5 as in the list, and sorted IDs would fail.
// Object 5 reaches A through 102 to 100, and its flag alone makes the group playing.
TEST_F(AppResolverTest, ProcessesOfOneAppKeepListOrderAndAnyPlayingCounts) {
    apps_.setApp(100, "com.example.a", "A");
    apps_.setApp(101, "com.example.b", "B");
    responsible_.set(102, 100);

    auto groups = groupByOwner({process(7, 100, false), process(3, 101), process(5, 102, true)});

    ASSERT_EQ(groups.size(), 2u);
    EXPECT_THAT(groups.at("com.example.a").ids, ElementsAre(7u, 5u));
    EXPECT_TRUE(groups.at("com.example.a").playing);
    EXPECT_THAT(groups.at("com.example.b").ids, ElementsAre(3u));
    EXPECT_FALSE(groups.at("com.example.b").playing);
}

// Two bundles share one identifier and so one group. Pid 101 comes first in the list, so its name
// and icon stay, although 100 is the lower pid and was registered earlier; the later process only
// adds its ID.
TEST_F(AppResolverTest, FirstOwnerInListOrderStays) {
    apps_.set(100, RunningApplication{"/Applications/A.app", "com.example.a", "First", AppIcon{"first"}});
    apps_.set(101, RunningApplication{"/Applications/A2.app", "com.example.a", "Second", AppIcon{"second"}});

    auto groups = groupByOwner({process(1, 101), process(2, 100)});

    ASSERT_EQ(groups.size(), 1u);
    const auto& group = groups.at("com.example.a");
    EXPECT_EQ(group.owner.name, "Second");
    EXPECT_EQ(group.owner.icon, AppIcon{"second"});
    EXPECT_THAT(group.ids, ElementsAre(1u, 2u));
}

// Redirecting first would turn the own pid into 100 and list these objects under Launcher. The own
// pid also has a valid record, so the empty result cannot come from a failed lookup, and one
// process is running while the other is not, so the flag makes no difference.
TEST_F(AppResolverTest, OwnProcessIsSkippedBeforeRedirection) {
    const std::int32_t self = static_cast<std::int32_t>(getpid());
    apps_.setApp(self, "local.quavella.Quavella", "Quavella");
    apps_.setApp(100, "com.example.launcher", "Launcher");
    responsible_.set(self, 100);

    auto groups = groupByOwner({process(1, self, true), process(2, self)});

    EXPECT_TRUE(groups.empty());
}

TEST_F(AppResolverTest, OnlyApplicationBundlesOwnProcesses) {
    struct Case {
        std::optional<std::string> path;
        bool owns;
    };
    // The last path component decides: it must end in a lower-case .app with something before it,
    // and one trailing slash is tolerated. An executable inside a bundle does not qualify, because
    // .app then stands in an earlier component.
    const Case cases[] = {
        {"/Applications/Foo.app", true},
        {"/Applications/Foo.app/", true},
        {"Foo.app", true},
        {"/Applications/Foo.App", false},
        {"/Applications/Foo.APP/", false},
        {"/x/.app", false},
        {"/Applications/Foo.apps", false},
        {"/Applications/Foo.app/Contents/MacOS/foo", false},
        {"/Applications/Foo.app.zip", false},
        {"/a.app/b", false},
        {"/usr/bin/foo", false},
        {"/", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Identifier and name are the same in each case, so the path alone decides the outcome.
        apps_.set(100, RunningApplication{c.path, "com.example.foo", "Foo", std::nullopt});
        EXPECT_EQ(resolveOwner(100).has_value(), c.owns) << c.path.value_or("(none)");
        EXPECT_EQ(groupByOwner({process(1, 100)}).size(), c.owns ? 1u : 0u);
    }
}

// A platform that caches its records learns where a grouping begins: once, before any lookup.
TEST_F(AppResolverTest, EveryGroupingIsOnePass) {
    apps_.setApp(100, "com.example.a", "A");
    groupByOwner({process(1, 100), process(2, 100)});
    EXPECT_EQ(apps_.passes, 1);
    // The counter is cumulative. An empty list has nothing to look up, yet it still begins a pass,
    // so 1 becomes 2.
    groupByOwner({});
    EXPECT_EQ(apps_.passes, 2);
}

// Neither pid leads to a record: -1 has none, and 200 is redirected to 999, which has none either.
// Grouping leaves such processes out instead of making a group under a fallback key like
// "pid:999".
TEST_F(AppResolverTest, UnknownOrUnreadablePidHasNoOwner) {
    apps_.setApp(100, "com.example.a", "A");
    responsible_.set(200, 999);  // responsible process is not running

    EXPECT_FALSE(resolveOwner(200));
    EXPECT_FALSE(resolveOwner(-1));
    EXPECT_TRUE(groupByOwner({process(1, -1), process(2, 200)}).empty());
}

// Platforms without bundles vouch for their records: such a record is listed with no bundle path at all,
// while a bundle platform's record without one still is not.
TEST_F(AppResolverTest, AnUnbundledRecordIsListedWithoutABundlePath) {
    RunningApplication player{std::nullopt, "org.example.Player", "Player", AppIcon{"audio-player"}};
    // This flag is what separates the two records: both lack a path and both have an identifier
    // and a name, so those two do not make up for a missing path in 301.
    player.unbundled = true;
    apps_.set(300, player);
    RunningApplication tool{std::nullopt, "org.example.Tool", "Tool", std::nullopt};
    apps_.set(301, tool);

    auto owner = resolveOwner(300);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->key, "org.example.Player");
    EXPECT_EQ(owner->name, "Player");
    EXPECT_EQ(owner->icon, AppIcon{"audio-player"});
    EXPECT_FALSE(resolveOwner(301));
}

}  // namespace
}  // namespace quavella
