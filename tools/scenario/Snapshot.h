#pragma once
// The printed state of a scenario's world: the controller's properties, the
// store, the routes, the server's live objects and what each device played.

#include <nlohmann/json.hpp>

namespace quavella {

class ScenarioWorld;

namespace Snapshot {

nlohmann::json take(const ScenarioWorld& world);

// A float as a JSON number that reads back exactly; NaN and infinities, which JSON lacks, as "NaN", "inf", "-inf".
nlohmann::json number(float value);

}  // namespace Snapshot
}  // namespace quavella
