#include "platform/sim/DemoWorld.h"

#include "platform/sim/DemoApplication.h"
#include "platform/sim/SimulatedAudioServer.h"

#include <iterator>

namespace quavella::DemoWorld {

void populate(SimulatedAudioServer& server) {
    server.addDevice({0, "BuiltInSpeakers", "Built-in Speakers", {2}, {}});
    server.addDevice({0, "USBHeadset", "USB Headset", {2}, {2}});
    server.addDevice({0, "HDMIDisplay", "HDMI Display", {6}, {}});
    if (auto speakers = server.deviceWithUID("BuiltInSpeakers")) server.setDefaultOutput(*speakers);
    // One audio process per demo application; the browser's main process is quiet while its helper plays.
    const double tones[] = {440, 660, 330, 550};
    std::size_t i = 0;
    for (const DemoApplication& app : demoApplications()) {
        bool playing = app.bundleID != "org.example.WebBrowser";
        server.addProcess({0, app.pid, app.bundleID, playing, SimSignal::sine(0.2f, tones[i++ % std::size(tones)])});
    }
}

}  // namespace quavella::DemoWorld
