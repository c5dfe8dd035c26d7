#include "Services/Workflow/WorkflowReliability.h"

#include "Models/VeltorError.h"
#include "Models/WorkflowPreset.h"
#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineRunArtifactCollector.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"
#include "Services/Pipeline/PipelineWorkflowStateDirectory.h"
#include "Services/Suite/Foundation/ReferenceRegistry.h"
#include "Services/Suite/Foundation/ToolRegistry.h"
#include "Services/Workflow/WorkflowFingerprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltor {
namespace {

// The step types whose cache identity includes the inputs' content digests.
bool needsDeferredInputHash(PipelineStepType type)
{
    switch (type) {
    case PipelineStepType::alignFASTQ:
    case PipelineStepType::callVariants:
    case PipelineStepType::aldyPGx:
    case PipelineStepType::expansionHunter:
    case PipelineStepType::kildaAnalysis: return true;
    default: return false;
    }
}

// The identifier of an unfinished earlier run of the same preset, so its
// checkpoint and journal continue under one identity; none otherwise.
std::optional<QUuid> unfinishedRunID(const QString& manifestPath, const QUuid& presetID)
{
    const FileQueries::FileContent content =
        FileQueries::readWholeFile(manifestPath, PipelineRunManifestWriter::maximumManifestBytes);
    if (content.error != 0)
        return std::nullopt;
    try {
        const PipelineRunManifest manifest = PipelineRunManifest::decode(content.bytes);
        if (manifest.status == PipelineRunStatus::succeeded)
            return std::nullopt;
        const auto preset = manifest.parameters.constFind(QStringLiteral("presetId"));
        if (preset == manifest.parameters.constEnd() || *preset != presetID.toString(QUuid::WithoutBraces).toUpper())
            return std::nullopt;
        return json::uuidFromText(manifest.runId);
    } catch (...) {
        return std::nullopt; // an unreadable manifest simply starts a new identity
    }
}

QString canonical(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

namespace WorkflowReliability {

WorkflowReliabilityInputs collect(const WorkflowPreset& preset, const PipelineRunIdentity& identity,
                                  const QList<WorkflowPipelineStepDefinition>& enabledSteps, const QDateTime& startedAt,
                                  const WorkflowInputs& in, int threadLimit)
{
    const std::optional<QString>& outputDirectory = in.effectiveOutputDirectory;
    if (!outputDirectory || outputDirectory->isEmpty())
        throw VeltorError(VeltorError::MissingInput{l10n("pipeline.workflowJournal.outputDirectory")});

    WorkflowReliabilityInputs inputs;
    inputs.presetID = preset.id;
    inputs.sample = identity.sampleID;
    inputs.outputDirectory = *outputDirectory;
    inputs.tempDirectory = in.tempDirectory;
    inputs.bam = in.alignmentFilePath();
    inputs.fastqR1 = in.fastqR1;
    inputs.fastqR2 = in.fastqR2;
    inputs.enabledSteps = enabledSteps;
    inputs.startedAt = startedAt;
    inputs.parameters = WorkflowFingerprint::parameters(preset, enabledSteps, in, threadLimit);

    const QHash<QString, QString>& versions = in.toolVersions;
    const QStringList pipelines = pipelineIDs(enabledSteps);
    const ToolPaths& toolPaths = in.tools;

    // Tools may repeat across pipelines; the identity capture keeps the first.
    for (const QString& pipeline : pipelines)
        inputs.tools << ToolRegistry::manifestToolVersions(toolPaths, pipeline, versions);

    const std::optional<QString>& referenceLibrary = in.referenceLibrary;
    QList<ManifestReferenceVersion> registered;
    for (const QString& pipeline : pipelines)
        registered << ReferenceRegistry::shared().manifestReferenceVersions(referenceLibrary, pipeline);
    inputs.references = WorkflowFingerprint::referenceDescriptors(registered, enabledSteps, toolPaths, in);
    return inputs;
}

QStringList pipelineIDs(const QList<WorkflowPipelineStepDefinition>& enabledSteps)
{
    QStringList ids;
    for (const QString& id : PipelineRunManifestFactory::pipelineIDs(enabledSteps)) {
        ids << id;
        // The catalogues list the repeat-expansion tools and references under the analysis's own id.
        if (id == u"repeat-expansionhunter")
            ids << QStringLiteral("repeat-expansion");
    }
    return ids;
}

PipelineWorkflowReliabilityRuntime build(const WorkflowReliabilityInputs& in)
{
    const QString& sample = in.sample;
    QUuid runID = QUuid::createUuid();

    const QString stateDirectory = PipelineWorkflowStateDirectory::url(in.tempDirectory, in.outputDirectory);
    makeDirectories(stateDirectory);
    const QString checkpointURL = PipelineRunManifestFactory::checkpointURL(stateDirectory, sample);

    const QString stableManifest = QDir(in.outputDirectory).filePath(PipelineRunManifest::fileName(sample));
    if (const std::optional<QUuid> earlier = unfinishedRunID(stableManifest, in.presetID))
        runID = *earlier;

    const bool checkpointPresent = QFileInfo::exists(checkpointURL);
    QStringList inputs;
    for (const std::optional<QString>& input : {in.bam, in.fastqR1, in.fastqR2})
        if (input)
            inputs << *input;
    const PipelineResumeIdentitySnapshot snapshot =
        PipelineResumeIdentityCapture::capture(inputs, in.tools, in.references, in.parameters, checkpointPresent);

    std::optional<PipelineDeferredInputHash> deferred;
    if (!checkpointPresent
        && std::any_of(in.enabledSteps.begin(), in.enabledSteps.end(),
                       [](const WorkflowPipelineStepDefinition& step) { return needsDeferredInputHash(step.type); }))
        deferred = PipelineDeferredInputHash::start(inputs, snapshot.inputFingerprints);

    PipelineResumeContext context;
    context.runID = canonical(runID);
    context.outputDirectory = in.outputDirectory;
    context.sampleBase = sample;
    context.bamURL = in.bam;
    context.fastqR1URL = in.fastqR1;
    context.fastqR2URL = in.fastqR2;
    context.inputFingerprints = snapshot.inputFingerprints;
    context.parameters = snapshot.parameters;
    context.toolVersions = snapshot.toolVersions;
    context.referenceVersions = snapshot.referenceVersions;

    const PipelineRunOutputSnapshot baseline = PipelineRunArtifactCollector::captureBaseline(in.outputDirectory);
    const QString journalURL = PipelineRunManifestFactory::journalURL(stateDirectory, sample, runID);

    QList<PipelineRunJournalStep> steps;
    for (const WorkflowPipelineStepDefinition& step : in.enabledSteps)
        steps << PipelineRunJournalStep{step.id, toRaw(step.type)};
    auto journal = std::make_shared<PipelineRunJournalStore>(journalURL, runID, in.presetID, sample, in.startedAt,
                                                             snapshot.inputFingerprints, snapshot.toolVersions,
                                                             snapshot.referenceVersions, snapshot.parameters, steps);
    journal->start();

    PipelineWorkflowReliabilityRuntime runtime;
    runtime.runID = runID;
    runtime.checkpointURL = checkpointURL;
    runtime.resumeGate = std::make_shared<PipelineResumeGate>(checkpointURL);
    runtime.resumeContext = context;
    runtime.journal = journal;
    runtime.journalURL = journalURL;
    runtime.outputBaseline = baseline;
    runtime.artifactExclusionURLs = {journalURL, checkpointURL, stableManifest};
    runtime.manifestTools = snapshot.tools;
    runtime.manifestReferences = snapshot.references;
    runtime.initialBAMURL = in.bam;
    runtime.initialFASTQR1URL = in.fastqR1;
    runtime.initialFASTQR2URL = in.fastqR2;
    runtime.deferredInputHash = deferred;
    return runtime;
}

} // namespace WorkflowReliability
} // namespace veltor
