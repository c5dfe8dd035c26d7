#include "Services/Downloads/DownloadProgressEventGate.h"
#include "Services/Downloads/LockedDownloadProgressEventGate.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace veltor {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Step {
    double progress;
    double now;
    bool reported;
    double storedProgress; // lastProgress afterwards
};

struct GateCase {
    const char* name;
    std::vector<Step> steps;
};

// Each case starts from a fresh 0.2 s / 1 % gate.
TEST(DownloadProgressEventGate, DecisionTable)
{
    const GateCase cases[] = {
        {"first value always, small early step held, interval releases",
         {{0.3, 1000.0, true, 0.3}, {0.305, 1000.1, false, 0.3}, {0.305, 1000.2, true, 0.305}}},
        {"first value even if negative, stored as 0", {{-4, 5.0, true, 0.0}}},
        {"exact delta reported", {{0.20, 10.0, true, 0.20}, {0.21, 10.01, true, 0.21}}},
        {"exact delta downwards reported", {{0.50, 10.0, true, 0.50}, {0.49, 10.01, true, 0.49}}},
        {"exact interval reported", {{0.1, 100.1, true, 0.1}, {0.1, 100.3, true, 0.1}}},
        {"just under both held", {{0.5, 10.0, true, 0.5}, {0.509, 10.19, false, 0.5}}},
        {"completion never held", {{0.995, 10.0, true, 0.995}, {1.0, 10.001, true, 1.0}}},
        {"above 1 is completion, stored as 1", {{0.995, 10.0, true, 0.995}, {1.7, 10.001, true, 1.0}}},
        {"repeated completion still reported", {{1.0, 10.0, true, 1.0}, {1.0, 10.001, true, 1.0}}},
        {"not a number is 0", {{0.5, 10.0, true, 0.5}, {nan, 10.001, true, 0.0}}},
        {"infinity is 0", {{0.5, 10.0, true, 0.5}, {inf, 10.001, true, 0.0}, {-inf, 10.002, false, 0.0}}},
        {"held steps add up from the last report",
         {{0.100, 1.0, true, 0.100},
          {0.104, 1.01, false, 0.100},
          {0.108, 1.02, false, 0.100},
          {0.110, 1.03, true, 0.110}}},
        {"held value does not move the time", {{0.4, 1.0, true, 0.4}, {0.401, 1.15, false, 0.4}, {0.402, 1.2, true, 0.402}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadProgressEventGate gate{0.2, 0.01};
        EXPECT_FALSE(gate.lastProgress);
        EXPECT_FALSE(gate.lastEmitTime);
        double lastReportTime = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            EXPECT_EQ(gate.shouldEmit(s.progress, s.now), s.reported);
            ASSERT_TRUE(gate.lastProgress);
            EXPECT_EQ(*gate.lastProgress, s.storedProgress);
            if (s.reported)
                lastReportTime = s.now;
            EXPECT_EQ(gate.lastEmitTime, lastReportTime);
        }
    }
}

TEST(LockedDownloadProgressEventGate, ResetReportsTheNextValueAtOnce)
{
    LockedDownloadProgressEventGate gate;
    EXPECT_EQ(gate.snapshot().minInterval, 0.2);
    EXPECT_EQ(gate.snapshot().minDelta, 0.01);
    EXPECT_TRUE(gate.shouldEmit(0.5, 10.0));
    EXPECT_FALSE(gate.shouldEmit(0.501, 10.05));
    gate.reset();
    EXPECT_FALSE(gate.snapshot().lastProgress);
    EXPECT_FALSE(gate.snapshot().lastEmitTime);
    EXPECT_TRUE(gate.shouldEmit(0.501, 10.06)); // a new download starts reporting at once
    EXPECT_EQ(gate.snapshot().lastProgress, 0.501);
}

} // namespace
} // namespace veltor
