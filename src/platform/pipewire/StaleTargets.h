#pragma once
// A target.object pointing at a helper sink that does not exist was left by an instance of the utility that
// did not quit cleanly: it is removed, so that nothing remembers a route that is gone. Checked once per
// connection, when the metadata is first known (later, the utility's own teardown's writes may still be on their
// way). With the loop lock held.

namespace quavella {

class PipeWireRoutes;
class PipeWireSession;

class StaleTargets {
public:
    // The connection changed: the next connection is checked again.
    void connectionChanged() { checked_ = false; }
    // Checks once the "default" metadata is known; none of the live routes' helpers counts as stale.
    void check(PipeWireSession& session, const PipeWireRoutes* routes);

private:
    bool checked_ = false;
};

}  // namespace quavella
