#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace veltor;
using namespace std::chrono_literals;

TEST(CancellationToken, CallbacksRunOnceInOrderOnCancel)
{
    CancellationToken token;
    std::vector<int> calls;
    auto first = token.onCancel([&] { calls.push_back(1); });
    auto second = token.onCancel([&] { calls.push_back(2); });
    EXPECT_FALSE(token.isCancelled());
    EXPECT_NO_THROW(token.throwIfCancelled());

    CancellationToken copy = token;
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
}

TEST(CancellationToken, RegisteringAfterCancelRunsAtOnce)
{
    CancellationToken token;
    token.cancel();
    bool ran = false;
    auto registration = token.onCancel([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(CancellationToken, DroppedRegistrationNeverRuns)
{
    CancellationToken token;
    bool ran = false;
    {
        auto registration = token.onCancel([&] { ran = true; });
    }
    token.cancel();
    EXPECT_FALSE(ran);
}

// The registration's owner may free what the callback touches right after
// reset(): reset() must wait for a callback already running on another thread.
TEST(CancellationToken, ResetWaitsForARunningCallback)
{
    CancellationToken token;
    std::atomic<bool> entered = false;
    std::atomic<bool> finished = false;
    auto registration = token.onCancel([&] {
        entered = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    std::thread canceller([&] { token.cancel(); });
    while (!entered)
        std::this_thread::yield();
    registration.reset();
    EXPECT_TRUE(finished);
    canceller.join();
}

TEST(CancellationToken, CallbackMayDropItsOwnRegistration)
{
    CancellationToken token;
    CancellationToken::Registration registration;
    registration = token.onCancel([&] { registration.reset(); });
    token.cancel();
    SUCCEED();
}

TEST(CancellationToken, LinkedTokenFollowsItsParentOnly)
{
    CancellationToken parent;
    CancellationToken child = CancellationToken::linkedTo(parent);
    CancellationToken sibling = CancellationToken::linkedTo(parent);
    child.cancel();
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(sibling.isCancelled());
    parent.cancel();
    EXPECT_TRUE(sibling.isCancelled());
}

TEST(CancellationToken, SleepWakesOnCancel)
{
    CancellationToken token;
    EXPECT_TRUE(token.sleepFor(1ms));
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        token.cancel();
    });
    EXPECT_FALSE(token.sleepFor(60s));
    canceller.join();
}
