// The serial queue: work runs in order on one thread, which starts with the first work item.

#include "audio/SerialQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quavella {
namespace {

TEST(SerialQueue, StartsItsThreadWithTheFirstWorkAndRunsWorkInPostingOrder) {
    SerialQueue queue("local.quavella.io", QueuePriority::normal);
    EXPECT_FALSE(queue.hasThread());
    EXPECT_FALSE(queue.isCurrent());

    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 3; ++i) queue.async([&order, i] { order.push_back(i); });
    queue.sync([&] {
        order.push_back(3);
        worker = std::this_thread::get_id();
        EXPECT_TRUE(queue.isCurrent());
        queue.sync([&] { order.push_back(4); });  // inline on its own thread
    });
    EXPECT_TRUE(queue.hasThread());
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(SerialQueue, AQueueThatNeverRanWorkIsDestroyedWithoutAThread) {
    auto queue = std::make_unique<SerialQueue>("local.quavella.io", QueuePriority::userInteractive);
    EXPECT_FALSE(queue->isRealTime());
    queue.reset();  // nothing to join
}

}  // namespace
}  // namespace quavella
