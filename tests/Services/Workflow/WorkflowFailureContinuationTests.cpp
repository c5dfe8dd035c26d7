#include "Services/Workflow/WorkflowFailureContinuation.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using T = PipelineStepType;
using D = WorkflowStepDataKind;

TEST(WorkflowFailureContinuation, AFailedProducerSkipsOnlyStepsWithoutAnyOtherInput)
{
    struct Case {
        const char* name;
        QSet<D> available;
        QList<T> failed;
        QList<T> succeeded;
        T step;
        bool skipped;
    };
    const QList<Case> cases{
        {"no failure never skips", {}, {}, {}, T::callVariants, false},
        {"loaded BAM hidden by failed alignment", {D::alignedReads}, {T::alignFASTQ}, {}, T::callVariants, true},
        {"another needed kind is still available", {D::alignedReads}, {T::callVariants}, {}, T::vcfAnnotate, false},
        {"empty requirements never skip", {}, {T::alignFASTQ}, {}, T::vcfLiftover, false},
        {"a skipped step propagates", {}, {T::alignFASTQ, T::callVariants}, {}, T::vcfFilter, true},
        {"a later producer lifts the failure", {}, {T::hlaTyping}, {T::t1kHLATyping}, T::medicalReport, false},
        {"only the lifted kind is back", {}, {T::hlaTyping}, {T::t1kHLATyping}, T::hlaReport, true},
    };
    for (const Case& c : cases) {
        WorkflowFailureContinuation continuation;
        continuation.availableOutputs = c.available;
        for (T type : c.failed)
            continuation.recordFailure(type);
        for (T type : c.succeeded)
            continuation.recordSuccess(type);
        EXPECT_EQ(continuation.mustSkip(c.step), c.skipped) << c.name;
        EXPECT_EQ(continuation.hadFailures, !c.failed.isEmpty()) << c.name;
    }
}

} // namespace
} // namespace veltor
