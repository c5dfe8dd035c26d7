#pragma once

#include "Models/PipelineStepType.h"
#include "Models/WorkflowStepDataKind.h"

#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// An enabled step of a preset that finds none of the inputs it can work from.
struct PipelinePlausibilityIssue {
    // Position among the preset's enabled steps only (0-based).
    qsizetype index = 0;
    PipelineStepType type = PipelineStepType::alignFASTQ;
    // "Benötigt zuerst: ..." naming what an earlier step must produce.
    QString hint{};

    bool operator==(const PipelinePlausibilityIssue&) const = default;
};

// Whether steps find their inputs, judged by kinds of data only (whether the
// files exist is the readiness check's business). The user-supplied kinds
// "fastq" and "alignedReads" always count as available. Pure; any thread.
namespace PipelinePlausibility {

// The user-supplied kinds plus everything the given steps produce. Callers pass
// only the enabled steps before the one in question.
WorkflowStepDataKindSet availableKinds(const QList<PipelineStepType>& priorSteps);

// True when the kind needs nothing or at least one of its inputs is available.
bool isSatisfied(PipelineStepType type, const WorkflowStepDataKindSet& available);
bool isSatisfiedAfterPriorSteps(PipelineStepType type, const QList<PipelineStepType>& priorSteps);

// "Benötigt zuerst: " and the German names of the inputs an earlier step must
// produce, joined by " oder "; none when the kind needs only user-supplied data.
std::optional<QString> requirementHint(PipelineStepType type);

} // namespace PipelinePlausibility
} // namespace veltor
