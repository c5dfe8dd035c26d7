#pragma once

#include "Models/WorkflowPreset.h"
#include "Services/PipelineStatus/PipelinePreflight.h"
#include "Services/PipelineStatus/PipelineResourceAvailability.h"
#include "Services/PipelineStatus/RequirementsList.h"

#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// The requirement checklist of a preset and the verdict that gates its start,
// computed afresh from a snapshot of the live models on every call.
namespace PipelinePrecheck {

// Tools, then reference keys, then each panel followed by its conflict row.
QList<RequirementsList::Item> checklist(const PipelineResourceState& state, const WorkflowPreset& preset);
// Inputs, tools, references, panels (each followed by its conflict), then the
// enabled-steps and plausibility checks. Every requirement is mandatory.
PipelinePreflightDecision decision(const PipelineResourceState& state, const WorkflowPreset& preset, bool hasFASTQ,
                                   bool hasBAM);
// Why a required panel does not fit the alignment it would be applied to, as a
// localised message; none when the preset has no enabled export step.
std::optional<QString> panelMismatch(const PipelineResourceState& state, const QString& panelKey,
                                     const WorkflowPreset& preset, bool hasFASTQ);
// Whether the preset can run in the pipeline at all: plausible and without
// steps that belong to a dedicated screen.
bool isWorkflowPlausible(const WorkflowPreset& preset);

} // namespace PipelinePrecheck

} // namespace veltor
