#include "platform/qt/QtMainQueue.h"


namespace quavella {

QtMainQueue::QtMainQueue() = default;

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(std::function<void()> work) {
    // A queued call on an object of the main thread is always delivered by its event loop, never inline.
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
}

}  // namespace quavella
