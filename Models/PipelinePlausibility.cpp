#include "Models/PipelinePlausibility.h"

#include <QStringList>

namespace veltor::PipelinePlausibility {
namespace {

bool isUserSupplied(WorkflowStepDataKind kind)
{
    return kind == WorkflowStepDataKind::fastq || kind == WorkflowStepDataKind::alignedReads;
}

} // namespace

WorkflowStepDataKindSet availableKinds(const QList<PipelineStepType>& priorSteps)
{
    // Built once, thread-safely, on first use.
    static const WorkflowStepDataKindSet userSupplied{WorkflowStepDataKind::fastq, WorkflowStepDataKind::alignedReads};
    WorkflowStepDataKindSet available = userSupplied;
    for (PipelineStepType step : priorSteps)
        for (WorkflowStepDataKind kind : producedDataKinds(step))
            available.insert(kind);
    return available;
}

bool isSatisfied(PipelineStepType type, const WorkflowStepDataKindSet& available)
{
    const QList<WorkflowStepDataKind> anyOf = requiredInputAnyOf(type);
    if (anyOf.isEmpty())
        return true;
    for (WorkflowStepDataKind kind : anyOf)
        if (available.contains(kind))
            return true;
    return false;
}

bool isSatisfiedAfterPriorSteps(PipelineStepType type, const QList<PipelineStepType>& priorSteps)
{
    return isSatisfied(type, availableKinds(priorSteps));
}

std::optional<QString> requirementHint(PipelineStepType type)
{
    QStringList names;
    for (WorkflowStepDataKind kind : requiredInputAnyOf(type))
        if (!isUserSupplied(kind))
            names.append(displayDE(kind));
    if (names.isEmpty())
        return std::nullopt;
    return QStringLiteral("Benötigt zuerst: ") + names.join(QStringLiteral(" oder "));
}

} // namespace veltor::PipelinePlausibility
