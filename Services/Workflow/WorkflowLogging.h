#pragma once

#include "Models/WorkflowPipelineStepDefinition.h"
#include "Services/Workflow/PipelineRunState.h"
#include "Services/Workflow/WorkflowInputs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace veltor {

// The activity-log blocks that frame a workflow run. Pure functions.
namespace WorkflowLogging {

// The start banner: preset, inputs, folders and the numbered steps.
QStringList overviewLines(const QString& presetName, const WorkflowInputs& inputs,
                          const QList<WorkflowPipelineStepDefinition>& enabledSteps);
QStringList stepOverviewLines(const QList<PipelineStepType>& stepTypes);
// The end banner with the duration and every step's status.
QStringList summaryLines(const QString& presetName, double duration, const QList<PipelineStepRunStatus>& steps);
// "m:ss" below an hour, else "h:mm:ss", of the rounded seconds.
QString formatDuration(double seconds);

} // namespace WorkflowLogging
} // namespace veltor
