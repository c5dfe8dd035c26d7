#pragma once

#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"
#include "Services/Workflow/WorkflowInputs.h"
#include "Services/Workflow/WorkflowReliabilityInputs.h"

namespace veltor {

struct WorkflowPreset;

// Run identifier, state folder, checkpoint, resume gate, output baseline and
// the started journal of a run.
namespace WorkflowReliability {

// Gathers what the state is built from. Throws VeltorError missingInput when
// there is no output folder. Cheap; call on the engine's thread.
WorkflowReliabilityInputs collect(const WorkflowPreset& preset, const PipelineRunIdentity& identity,
                                  const QList<WorkflowPipelineStepDefinition>& enabledSteps, const QDateTime& startedAt,
                                  const WorkflowInputs& inputs, int threadLimit);
// Blocking: hashes inputs and writes the journal. Safe on a worker thread;
// throws when a file cannot be written.
PipelineWorkflowReliabilityRuntime build(const WorkflowReliabilityInputs& inputs);
// The pipeline ids of the enabled steps whose tools and references a run
// records: the manifest's ids, "repeat-expansionhunter" followed by "repeat-expansion".
QStringList pipelineIDs(const QList<WorkflowPipelineStepDefinition>& enabledSteps);

} // namespace WorkflowReliability
} // namespace veltor
