#pragma once

#include "Models/WorkflowPreset.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Pipeline/PipelineResumeContext.h"
#include "Services/Pipeline/WorkflowTerminationState.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"
#include "Services/Workflow/WorkflowFailureContinuation.h"
#include "Services/Workflow/WorkflowRunOutcome.h"
#include "Services/Workflow/WorkflowStepOutcome.h"

#include <QDateTime>
#include <QList>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace veltor {

// The working state of one run, owned by the engine and shared by the
// asynchronous steps of its loop. Touched on the engine's thread only.
struct WorkflowRun {
    WorkflowPreset preset;
    std::function<void(WorkflowRunOutcome)> finished;
    QUuid executionID;
    PipelineRunIdentity identity;
    QDateTime startedAt;
    QList<WorkflowPipelineStepDefinition> enabledSteps;
    QString operationTag;
    WorkflowTerminationState termination;
    PipelineWorkflowReliabilityRuntime reliability;
    DiagnosticCorrelation correlation;
    PipelineResumeContext resumeContext;
    QSet<QUuid> completedStepIDs;
    WorkflowFailureContinuation continuation;
    bool replay = true;
    int index = 0;
    QDateTime stepStartedAt;
    DiagnosticCorrelation stepCorrelation;
    WorkflowStepOutcome stepOutcome = WorkflowStepOutcome::cancelled;
    CancellationToken token;
    // Finished when the run ends; the operation model waits on it.
    std::shared_ptr<QPromise<void>> ended;
    bool done = false;

    int total() const { return int(enabledSteps.size()); }
    const WorkflowPipelineStepDefinition& step() const { return enabledSteps.at(index); }
    QString position() const { return QStringLiteral("%1/%2").arg(index + 1).arg(total()); }
};

} // namespace veltor
