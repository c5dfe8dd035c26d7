#include "Services/Process/DelayedWorkQueue.h"

#include "support/TestProcesses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace veltor::test {
namespace {

TEST(DelayedWorkQueue, RunsInDeadlineOrderAndSkipsWithdrawnWork)
{
    DelayedWorkQueue queue;
    std::mutex lock;
    std::vector<int> order;
    auto record = [&](int value) {
        return [&, value] {
            std::lock_guard guard(lock);
            order.push_back(value);
        };
    };
    queue.schedule(std::chrono::milliseconds(60), record(3));
    auto withdrawn = queue.schedule(std::chrono::milliseconds(30), record(99));
    queue.schedule(std::chrono::milliseconds(0), record(1));
    queue.schedule(std::chrono::milliseconds(20), record(2));
    withdrawn->cancel();
    EXPECT_TRUE(withdrawn->isCancelled());
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(lock);
        return order.size() == 3;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard guard(lock);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DelayedWorkQueue, FailingWorkDoesNotStopTheQueue)
{
    DelayedWorkQueue queue;
    std::atomic<bool> ran{false};
    queue.schedule(std::chrono::milliseconds(0), [] { throw std::runtime_error("boom"); });
    queue.schedule(std::chrono::milliseconds(1), [&] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }));
}

TEST(DelayedWorkQueue, DestructionDropsPendingWork)
{
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    {
        DelayedWorkQueue queue;
        queue.schedule(std::chrono::hours(1), [held = std::move(held)] {});
    }
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace veltor::test
