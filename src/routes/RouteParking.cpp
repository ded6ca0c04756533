#include "routes/RouteParking.h"

#include <mutex>
#include <vector>

namespace quavella::RouteParking {
namespace {

struct Lot {
    std::mutex mutex;
    std::vector<CallbackReach> parked;
};

// Allocated once and never destroyed: a destructor at exit would join the queues and free the cells while a
// server might still call them. Reachable from this pointer, so leak checkers do not count it either.
Lot& lot() {
    static Lot* const instance = new Lot;
    return *instance;
}

}  // namespace

void park(CallbackReach reach) {
    Lot& l = lot();
    std::lock_guard lock(l.mutex);
    l.parked.push_back(std::move(reach));
}

}  // namespace quavella::RouteParking
