#pragma once

#include "Models/WorkflowPipelineStepDefinition.h"
#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/ManifestReferenceVersion.h"
#include "Services/Pipeline/ManifestToolVersion.h"
#include "Services/Pipeline/PipelineFileFingerprint.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineRunStatus.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace veltor {

struct ToolPaths;
struct WorkflowPreset;

// Names, finds and builds the run manifests of workflow runs. Stateless: every
// function may run on any thread.
//
// File names insert the sample identifier as it is, except that a "/" or NUL
// becomes "_", so each name stays one component of the folder it is put in.
namespace PipelineRunManifestFactory {

// ---- File names ---------------------------------------------------------------------
// `outputDirectory`/sample + "_pipeline-run-manifest.json": the alias that
// always holds the sample's latest run.
QString manifestURL(const QString& outputDirectory, const QString& sampleId);
// `outputDirectory`/sample + "_pipeline-run-" + the lower-case hexadecimal
// SHA-256 of the run identifier's UTF-8 text + ".json": the copy of that run.
QString runBoundManifestURL(const QString& outputDirectory, const QString& sampleId, const QString& runId);
// `folder`/sample + "_pipeline-checkpoint.json".
QString checkpointURL(const QString& folder, const QString& sampleId);
// `folder` + "/" + sample + "_" + upper-case run identifier +
// "_pipeline-run-journal.json". The engine passes the workflow state folder.
QString journalURL(const QString& folder, const QString& sampleId, const QUuid& runId);

// ---- Reading --------------------------------------------------------------------------
// The manifest of exactly this run of this sample, or none. The run-bound copy
// is read when a file or a symbolic link (even a dangling one) is at its path,
// else the alias. A copy is only accepted when it is a regular file (not a
// link) of at most 16 MiB whose "runId" and "sampleId" equal the requested
// ones exactly. Never throws.
std::optional<PipelineRunManifest> manifest(const QString& outputDirectory, const QString& sampleId,
                                            const QString& runId);
// The "runId" of the sample's alias, or none when it is missing or unreadable.
std::optional<QString> existingRunId(const QString& outputDirectory, const QString& sampleId);

// ---- Building -------------------------------------------------------------------------
// The manifest of a workflow run of `preset`: "pipelineId" from the enabled
// steps, the inputs from workflowInputs(), the validated outputs unchanged,
// the frozen tool and reference lists without repeated identifiers, and
// `parameters` with "presetId" and "enabledSteps" set; schema version "2.0".
// `toolPaths`, `referenceRoot` and `toolVersions` are accepted for callers
// that have no frozen lists but are not read: every caller passes both lists.
// Cannot fail.
PipelineRunManifest
workflowManifest(const WorkflowPreset& preset, PipelineRunStatus status, const QString& sampleId,
                 const QDateTime& startedAt, const QString& outputDirectory, const ToolPaths& toolPaths,
                 const std::optional<QString>& referenceRoot, const QMap<QString, QString>& parameters,
                 const std::optional<QMap<QString, QString>>& toolVersions, const std::optional<QString>& bamURL,
                 const std::optional<QString>& fastqR1URL, const std::optional<QString>& fastqR2URL, const QUuid& runId,
                 const std::optional<QDateTime>& finishedAt, const QList<PipelineFileFingerprint>& inputFingerprints,
                 const QList<ManifestArtifact>& validatedOutputs,
                 const std::optional<QList<ManifestToolVersion>>& frozenTools,
                 const std::optional<QList<ManifestReferenceVersion>>& frozenReferences);

// The stable pipeline identifier of a step type ("fastq-to-bam", "vcf-calling" ...).
QString pipelineID(PipelineStepType type);
// The pipeline identifiers of the given (enabled) steps, in step order, each
// once; ["workflow"] for no steps.
QStringList pipelineIDs(const QList<WorkflowPipelineStepDefinition>& enabledSteps);

// The run's input artifacts: "bam" (kind "bam"), "fastqR1" and "fastqR2" (kind
// "fastq") for the given inputs, each with the digest and size of the
// fingerprint recorded under the same standardised path; without any input the
// one artifact "sample" (kind "sample") at `outputDirectory`/sample.
QList<ManifestArtifact> workflowInputs(const QString& sampleId, const QString& outputDirectory,
                                       const std::optional<QString>& bamURL, const std::optional<QString>& fastqR1URL,
                                       const std::optional<QString>& fastqR2URL,
                                       const QList<PipelineFileFingerprint>& fingerprints);
// One input artifact: digest and size from the fingerprint, no freshness.
ManifestArtifact inputArtifact(const QString& id, const QString& kind, const QString& url,
                               const std::optional<PipelineFileFingerprint>& fingerprint);
// The entries in order, each identifier's first entry only.
QList<ManifestToolVersion> uniqueTools(const QList<ManifestToolVersion>& tools);
QList<ManifestReferenceVersion> uniqueReferences(const QList<ManifestReferenceVersion>& references);

} // namespace PipelineRunManifestFactory
} // namespace veltor
