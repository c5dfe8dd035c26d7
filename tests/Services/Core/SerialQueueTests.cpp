#include "Services/Core/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace veltor;

TEST(SerialQueue, RunsPostedWorkInOrderOnOneThread)
{
    std::vector<int> order;
    std::thread::id worker;
    bool oneThread = true;
    {
        SerialQueue queue(QStringLiteral("io.kestrix.veltor.test"));
        for (int i = 0; i < 200; ++i)
            queue.post([&, i] {
                if (i == 0)
                    worker = std::this_thread::get_id();
                oneThread = oneThread && worker == std::this_thread::get_id();
                order.push_back(i);
            });
    } // the destructor drains the queue
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
    EXPECT_TRUE(oneThread);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, SyncReturnsValuesAndRethrows)
{
    SerialQueue queue(QStringLiteral("io.kestrix.veltor.test"));
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    // Reentrant sync from the queue's own thread must not deadlock.
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 7; }); }), 7);
}

TEST(SerialQueue, AFailingPostDoesNotStopTheQueue)
{
    SerialQueue queue(QStringLiteral("io.kestrix.veltor.test"));
    std::atomic<int> after = 0;
    queue.post([] { throw std::runtime_error("dropped"); });
    queue.post([&] { after = 1; });
    queue.flush();
    EXPECT_EQ(after, 1);
}

TEST(Guarded, SerialisesAccess)
{
    Guarded<int> counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                counter.withLock([](int& value) { ++value; });
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter.snapshot(), 8000);
}
