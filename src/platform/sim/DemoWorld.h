#pragma once
// The built-in world of the console demo and the tray utility's demo mode: three devices, the built-in
// speakers as the default, and one audio process per demo application.

namespace quavella {

class SimulatedAudioServer;

namespace DemoWorld {

void populate(SimulatedAudioServer& server);

}  // namespace DemoWorld
}  // namespace quavella
