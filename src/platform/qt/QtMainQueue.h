#pragma once
// The main queue on the Qt event loop. post() may be called from any thread (the audio server posts
// from its IO threads); the work runs in a later turn on the main thread, in posting order.

#include "audio/MainQueue.h"

#include <QObject>

namespace quavella {

class QtMainQueue final : public MainQueue {
public:
    // Must be created on the main thread, after the application object.
    QtMainQueue();
    ~QtMainQueue() override;

    void post(std::function<void()> work) override;

private:
    QObject context_;  // lives on the main thread; work posted after it is gone is dropped
};

}  // namespace quavella
