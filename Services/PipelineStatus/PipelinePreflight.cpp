#include "Services/PipelineStatus/PipelinePreflight.h"

#include <algorithm>

namespace veltor {

PipelinePreflightIssue PipelinePreflightIssue::missingRequired(PipelinePreflightRequirementKind kind,
                                                               const QString& identifier)
{
    return {Case::missingRequired, kind, identifier};
}

PipelinePreflightIssue PipelinePreflightIssue::missingOptional(PipelinePreflightRequirementKind kind,
                                                               const QString& identifier)
{
    return {Case::missingOptional, kind, identifier};
}

PipelinePreflightIssue PipelinePreflightIssue::noEnabledSteps()
{
    return {Case::noEnabledSteps, PipelinePreflightRequirementKind::input, {}};
}

PipelinePreflightIssue PipelinePreflightIssue::implausibleWorkflow()
{
    return {Case::implausibleWorkflow, PipelinePreflightRequirementKind::input, {}};
}

PipelinePreflightDecision PipelinePreflightEvaluator::evaluate(const QList<PipelinePreflightRequirement>& requirements,
                                                               bool hasEnabledSteps, bool isWorkflowPlausible)
{
    QList<PipelinePreflightIssue> issues;
    for (const PipelinePreflightRequirement& requirement : requirements) {
        if (requirement.isSatisfied)
            continue;
        issues.append(requirement.isOptional
                          ? PipelinePreflightIssue::missingOptional(requirement.kind, requirement.identifier)
                          : PipelinePreflightIssue::missingRequired(requirement.kind, requirement.identifier));
    }
    if (!hasEnabledSteps)
        issues.append(PipelinePreflightIssue::noEnabledSteps());
    if (isWorkflowPlausible && issues.isEmpty())
        return PipelinePreflightDecision::ready();
    if (!isWorkflowPlausible)
        issues.append(PipelinePreflightIssue::implausibleWorkflow());
    const bool blocking =
        std::any_of(issues.cbegin(), issues.cend(), [](const PipelinePreflightIssue& issue) { return issue.isBlocking(); });
    return {blocking ? PipelinePreflightDecision::Case::blocked : PipelinePreflightDecision::Case::optionalWarning,
            issues};
}

void PipelinePreflightStartGate::performOrRemediate(const PipelinePreflightDecision& decision,
                                                    const std::function<void()>& action,
                                                    const std::function<void()>& onBlocked)
{
    if (decision.allowsStart()) {
        if (action)
            action();
    } else if (onBlocked) {
        onBlocked();
    }
}

} // namespace veltor
