// The simulated audio server; implemented in this folder.
#include "platform/sim/SimulatedAudioServer.h"
