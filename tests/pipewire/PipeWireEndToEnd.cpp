/*
 * Gives the end-to-end tests their shared steps: the skip-or-fail decision, the default sink, the
 * utility as a child process and its stored settings. Settings go through the same store and
 * serializer classes the program has, so they must be written before startUtility() for the child
 * to find them at its start. Reading WirePlumber's memory relies on a marker stream to show that
 * the file is up to date.
 */
#include "pipewire/PipeWireEndToEnd.h"

#include "pipewire/PipeWireDaemons.h"

#include "model/AudioController.h"
#include "model/SettingsDocument.h"
#include "platform/posix/FilePreferenceStore.h"
#include "support/TemporaryDirectory.h"

namespace quavella::testing {

void PipeWireEndToEnd::SetUp() {
    if (PipeWireSuite::available) return;
    if (PipeWireSuite::required) FAIL() << "PipeWire is required here: " << PipeWireSuite::unavailableBecause;
    GTEST_SKIP() << "PipeWire could not be started: " << PipeWireSuite::unavailableBecause;
}

SinkMonitor& PipeWireEndToEnd::addSpeakers() {
    speakers = world.addDefaultSink("speakers");
    return world.monitor(speakers);
}

Subprocess PipeWireEndToEnd::startUtility(const std::vector<std::string>& environment) {
    std::vector<std::string> all = {"QT_QPA_PLATFORM=offscreen", "QUAVELLA_BACKEND=pipewire",
                                    "XDG_CURRENT_DESKTOP=X-Quavella-Test"};
    all.insert(all.end(), environment.begin(), environment.end());
    return Subprocess({PipeWireSuite::utility}, false, all);
}

void PipeWireEndToEnd::storeSettings(const SettingsMap& settings) {
    FilePreferenceStore store(FilePreferenceStore::defaultDirectory());
    auto document = SettingsDocument::serialize(settings);
    store.setObject(AudioController::kAppSettingsKey, PreferenceValue(Bytes(document->begin(), document->end())));
    store.setObject(AudioController::kKeepOutputKey, PreferenceValue(false));
}

std::string PipeWireEndToEnd::wirePlumberMemory() {
    // The counter gives each call its own role, so an entry left by an earlier call cannot end the
    // wait too soon.
    static int sentinels = 0;
    const std::string role = "QuavellaSentinel" + std::to_string(++sentinels);  // a key of its own
    const std::string node = "quavella-test-sentinel-" + std::to_string(sentinels);
    // Both channels play at level 0, so the marker adds nothing to the peaks a test measures.
    Subprocess& sentinel = world.playProbe({"--prop", "media.role=" + role, "--prop", "node.name=" + node, "--left", "0",
                                            "--right", "0"});
    std::string id;
    EXPECT_TRUE(eventually([&] {
        auto info = Subprocess::output({"pw-cli", "info", node});
        auto at = info ? info->find("id: ") : std::string::npos;
        if (at == std::string::npos) return false;
        // Takes the text between "id: " and the line's end: for "id: 57" with its newline at index
        // 6, that is 6 - 0 - 4 = 2 characters, "57".
        id = info->substr(at + 4, info->find('\n', at) - at - 4);
        return true;
    })) << "the sentinel stream never showed";
    // The volume change is what gives WirePlumber something to save for this role.
    Subprocess::output({"wpctl", "set-volume", id, "0.5"});
    std::string memory;
    EXPECT_TRUE(eventually([&] {
        memory = readFile(suiteDaemons().restoreStreamState());
        return memory.find(role) != std::string::npos;
    })) << "WirePlumber never wrote the sentinel's volume";
    sentinel.stop();
    return memory;
}

}  // namespace quavella::testing
