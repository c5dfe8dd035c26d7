#pragma once

#include "Services/Core/EnumCoding.h"

#include <QList>
#include <QString>

#include <functional>

namespace veltor {

// What a preflight requirement is about. The order is the order of the checklist.
enum class PipelinePreflightRequirementKind {
    input,
    tool,
    reference,
    microarrayPanel,
};

template <> struct EnumCases<PipelinePreflightRequirementKind> {
    static constexpr std::array values{
        std::pair{PipelinePreflightRequirementKind::input, std::string_view("input")},
        std::pair{PipelinePreflightRequirementKind::tool, std::string_view("tool")},
        std::pair{PipelinePreflightRequirementKind::reference, std::string_view("reference")},
        std::pair{PipelinePreflightRequirementKind::microarrayPanel, std::string_view("microarrayPanel")},
    };
};

// One precondition of a run with its outcome. `identifier` is the input's raw
// value, the tool name, the reference or panel key, or for a panel conflict the
// conflict message itself.
struct PipelinePreflightRequirement {
    PipelinePreflightRequirementKind kind = PipelinePreflightRequirementKind::input;
    QString identifier{};
    bool isSatisfied = false;
    bool isOptional = false;

    bool operator==(const PipelinePreflightRequirement&) const = default;
};

// One reason why a run is not plainly ready.
struct PipelinePreflightIssue {
    enum class Case { missingRequired, missingOptional, noEnabledSteps, implausibleWorkflow };

    Case issueCase = Case::noEnabledSteps;
    // Only for the two missing cases.
    PipelinePreflightRequirementKind kind = PipelinePreflightRequirementKind::input;
    QString identifier{};

    static PipelinePreflightIssue missingRequired(PipelinePreflightRequirementKind kind, const QString& identifier);
    static PipelinePreflightIssue missingOptional(PipelinePreflightRequirementKind kind, const QString& identifier);
    static PipelinePreflightIssue noEnabledSteps();
    static PipelinePreflightIssue implausibleWorkflow();

    // Everything but a missing optional requirement stops the run.
    bool isBlocking() const { return issueCase != Case::missingOptional; }

    bool operator==(const PipelinePreflightIssue&) const = default;
};

// The verdict that gates the start of a workflow.
struct PipelinePreflightDecision {
    enum class Case { ready, optionalWarning, blocked };

    Case decisionCase = Case::ready;
    // Empty for ready; none blocking for optionalWarning; at least one blocking for blocked.
    QList<PipelinePreflightIssue> issues{};

    static PipelinePreflightDecision ready() { return {}; }

    // Whether the run may start at all.
    bool allowsStart() const { return decisionCase != Case::blocked; }
    // Whether the run may start only after the user confirmed the listed warnings.
    bool allowsOverride() const { return decisionCase == Case::optionalWarning; }

    bool operator==(const PipelinePreflightDecision&) const = default;
};

namespace PipelinePreflightEvaluator {

// Unmet requirements in the given order, then noEnabledSteps, then
// implausibleWorkflow. Stateless; any thread.
PipelinePreflightDecision evaluate(const QList<PipelinePreflightRequirement>& requirements, bool hasEnabledSteps,
                                   bool isWorkflowPlausible);

} // namespace PipelinePreflightEvaluator

namespace PipelinePreflightStartGate {

// Runs `action` when the decision allows a start, otherwise `onBlocked` when given.
void performOrRemediate(const PipelinePreflightDecision& decision, const std::function<void()>& action,
                        const std::function<void()>& onBlocked = {});

} // namespace PipelinePreflightStartGate

} // namespace veltor
