/*
 * Clears target.object entries that name a helper sink found neither in the graph nor among the
 * routes.
 */
#include "platform/pipewire/StaleTargets.h"

#include "platform/pipewire/PipeWireRoutes.h"
#include "platform/pipewire/PipeWireSession.h"

#include <string_view>

namespace quavella {
namespace {

constexpr std::string_view kTargetKey = "target.object";

}  // namespace

void StaleTargets::check(PipeWireSession& session, const PipeWireRoutes* routes) {
    const PipeWireGraph& graph = session.graph();
    if (checked_ || !graph.hasDefaultMetadata()) return;
    // Set only once the metadata is known, so earlier calls leave the check to be done.
    checked_ = true;
    for (const auto& [subject, entry] : graph.metadataWithKey(kTargetKey)) {
        const std::string& target = entry.value;
        if (!target.starts_with(PipeWireGraph::kTapNodePrefix) || graph.nodeNamed(target)) continue;
        // A route's helper may not have its node in the graph yet.
        if (!routes || !routes->ownsSink(target)) session.setMetadata(subject, std::string(kTargetKey), std::nullopt);
    }
}

}  // namespace quavella
