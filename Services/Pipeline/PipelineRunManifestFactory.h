#pragma once

#include "Models/WorkflowPipelineStepDefinition.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace veltor {

// Locations and entries of a run's manifest records.
namespace PipelineRunManifestFactory {

// `folder` + "/" + sample + "_" + upper-case run identifier +
// "_pipeline-run-journal.json". The engine passes the workflow state folder;
// the sample identifier goes into the name unchanged except that "/"
// (and NUL) become "_", so the name stays one path component.
QString journalURL(const QString& folder, const QString& sampleId, const QUuid& runId);

// The stable pipeline identifier of a step type ("fastq-to-bam", "vcf-calling" ...).
QString pipelineID(PipelineStepType type);
// The pipeline identifiers of the enabled steps, in step order, each once.
QStringList pipelineIDs(const QList<WorkflowPipelineStepDefinition>& enabledSteps);

} // namespace PipelineRunManifestFactory
} // namespace veltor
