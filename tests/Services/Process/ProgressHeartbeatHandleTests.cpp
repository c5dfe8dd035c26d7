#include "Services/Process/ProgressHeartbeatHandle.h"

#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace veltor::test {
namespace {

// A heartbeat that beats until its token is cancelled and notes when it ends.
struct Heartbeat {
    CancellationToken token;
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int> beats{0};

    QFuture<void> start()
    {
        return QtConcurrent::run([this] {
            while (!token.isCancelled()) {
                ++beats;
                token.sleepFor(std::chrono::seconds(30));
            }
            note("task ended");
        });
    }
    void note(const std::string& event)
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
};

TEST(ProgressHeartbeatHandle, CancelStopsTheTaskAndCleansUpOnce)
{
    Heartbeat heartbeat;
    int cleanups = 0;
    ProgressHeartbeatHandle handle(heartbeat.token, heartbeat.start(), [&] {
        ++cleanups;
        heartbeat.note("cleanup");
    });
    EXPECT_FALSE(handle.isCancelled());

    handle.cancel();
    handle.cancel();
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_TRUE(heartbeat.token.isCancelled());
    EXPECT_EQ(cleanups, 1);
    // The clean-up comes after the heartbeat's last act.
    EXPECT_EQ(heartbeat.events, (std::vector<std::string>{"task ended", "cleanup"}));
}

TEST(ProgressHeartbeatHandle, WorksWithoutCleanup)
{
    Heartbeat heartbeat;
    ProgressHeartbeatHandle handle(heartbeat.token, heartbeat.start());
    handle.cancel();
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_EQ(heartbeat.events, (std::vector<std::string>{"task ended"}));
}

TEST(ProgressHeartbeatHandle, DestroyingStopsTheTaskWithoutCleanup)
{
    Heartbeat heartbeat;
    int cleanups = 0;
    QFuture<void> task = heartbeat.start();
    {
        ProgressHeartbeatHandle handle(heartbeat.token, task, [&] { ++cleanups; });
    }
    EXPECT_TRUE(heartbeat.token.isCancelled());
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(cleanups, 0);
    EXPECT_EQ(heartbeat.events, (std::vector<std::string>{"task ended"}));
}

} // namespace
} // namespace veltor::test
