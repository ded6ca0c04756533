/*
 * Keeps registrations in the order they came and copies the matching listeners out, so delivery
 * can happen later without touching the table. Delivery moves them into the queue, leaving the
 * list spent.
 */
#include "platform/sim/SimListenerTable.h"

#include <utility>

namespace quavella {

void SimListenerTable::add(AudioObjectID object, std::uint32_t selector, AudioObjectPropertyListener listener) {
    registrations_.push_back({object, selector, std::move(listener)});
}

void SimListenerTable::fire(AudioObjectID object, std::uint32_t selector, Fired& out) const {
    for (const auto& r : registrations_)
        if (r.object == object && r.selector == selector) out.push_back(r.listener);
}

void SimListenerTable::deliver(MainQueue& queue, Fired& fired) {
    for (auto& l : fired) queue.post(std::move(l));
}

}  // namespace quavella
