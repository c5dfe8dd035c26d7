#include "Services/Core/TaskLocal.h"

#include <gtest/gtest.h>

#include <QString>

#include <thread>

using namespace veltor;

namespace {
struct Correlation {
    QString runId;
    bool operator==(const Correlation&) const = default;
};
using CorrelationContext = TaskLocal<Correlation>;
} // namespace

TEST(TaskLocal, ScopesNestAndUnwind)
{
    EXPECT_EQ(CorrelationContext::current(), std::nullopt);
    {
        CorrelationContext::Scope outer(Correlation{QStringLiteral("run")});
        {
            CorrelationContext::Scope inner(Correlation{QStringLiteral("step")});
            EXPECT_EQ(CorrelationContext::current()->runId, QStringLiteral("step"));
        }
        EXPECT_EQ(CorrelationContext::current()->runId, QStringLiteral("run"));
    }
    EXPECT_EQ(CorrelationContext::current(), std::nullopt);
}

TEST(TaskLocal, StaysOnItsThreadUntilHandedOver)
{
    CorrelationContext::Scope scope(Correlation{QStringLiteral("run")});
    std::optional<Correlation> seenWithout;
    std::optional<Correlation> seenWith;
    const auto captured = CorrelationContext::current();
    std::thread worker([&] {
        seenWithout = CorrelationContext::current();
        CorrelationContext::Scope handed(captured);
        seenWith = CorrelationContext::current();
    });
    worker.join();
    EXPECT_EQ(seenWithout, std::nullopt);
    EXPECT_EQ(seenWith, captured);
}

TEST(TaskLocal, EmptyCaptureOpensANeutralScope)
{
    CorrelationContext::Scope neutral(std::optional<Correlation>{});
    EXPECT_EQ(CorrelationContext::current(), std::nullopt);
}
