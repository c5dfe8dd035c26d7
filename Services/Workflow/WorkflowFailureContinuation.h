#pragma once

#include "Models/PipelineStepType.h"
#include "Models/WorkflowStepDataKind.h"

#include <QSet>

namespace veltor {

// Which data kinds a running workflow can still offer its later steps. A failed
// (or dependency-skipped) step hides what it would have produced, so exactly
// the steps that can get none of their inputs any more are skipped; every
// independent step still runs.
struct WorkflowFailureContinuation {
    QSet<WorkflowStepDataKind> availableOutputs{};
    QSet<WorkflowStepDataKind> failedOutputs{};
    bool hadFailures = false;

    // True when a needed kind failed and none of the needed kinds is available.
    bool mustSkip(PipelineStepType type) const;
    void recordFailure(PipelineStepType type);
    void recordSuccess(PipelineStepType type);
};

} // namespace veltor
