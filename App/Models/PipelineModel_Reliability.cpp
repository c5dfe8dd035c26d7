#include "App/Models/AlignmentModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/WorkspaceModel.h"
#include "Models/WorkflowPreset.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Pipeline/PipelineRunArtifactCollector.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"
#include "Services/Pipeline/PipelineWorkflowStateDirectory.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "Models/VeltorError.h"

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
    case PipelineStepType::kildaAnalysis:
        return true;
    default:
        return false;
    }
}

// The identifier of an unfinished earlier run of the same preset, so its
// checkpoint and journal continue under one identity; none otherwise.
std::optional<QUuid> unfinishedRunID(const QString& manifestPath, const QUuid& presetID)
{
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const PipelineRunManifest manifest = PipelineRunManifest::decode(file.readAll());
        if (manifest.status == PipelineRunStatus::succeeded)
            return std::nullopt;
        const auto preset = manifest.parameters.constFind(QStringLiteral("presetId"));
        if (preset == manifest.parameters.constEnd() || *preset != presetID.toString(QUuid::WithoutBraces).toUpper())
            return std::nullopt;
        const QUuid runID(manifest.runId);
        if (runID.isNull())
            return std::nullopt;
        return runID;
    } catch (...) {
        return std::nullopt; // an unreadable manifest simply starts a new identity
    }
}

QString canonical(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

PipelineWorkflowReliabilityRuntime PipelineModel::prepareWorkflowReliability(
    const WorkflowPreset& preset, const PipelineRunIdentity& identity,
    const QList<WorkflowPipelineStepDefinition>& enabledSteps, const QDateTime& startedAt)
{
    const WorkspaceModel* workspace = m_workspace.data();
    const std::optional<QString> outputDirectory = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    if (!outputDirectory || outputDirectory->isEmpty())
        throw PipelineError(PipelineError::StepFailed{QStringLiteral("Kein Ausgabeverzeichnis für den Workflow konfiguriert.")});
    const QString sample = identity.sampleID;

    QUuid runID = QUuid::createUuid();
    std::optional<QString> bam;
    if (workspace && workspace->bamFile() && workspace->bamFile()->url.isLocalFile())
        bam = workspace->bamFile()->url.toLocalFile();
    const AlignmentModel* alignment = m_alignment.data();
    const std::optional<QString> fastqR1 = alignment ? alignment->fastqR1() : std::nullopt;
    const std::optional<QString> fastqR2 = alignment ? alignment->fastqR2() : std::nullopt;

    const QString tempDirectory = workspace ? workspace->tempDirectory() : QDir::tempPath();
    const QString stateDirectory = PipelineWorkflowStateDirectory::url(tempDirectory, *outputDirectory);
    if (!QDir().mkpath(stateDirectory))
        throw VeltorError(VeltorError::FileWriteError{stateDirectory});
    const QString checkpointURL = PipelineWorkflowStateDirectory::checkpointPath(stateDirectory, sample);

    const QString stableManifest = QDir(*outputDirectory).filePath(PipelineRunManifest::fileName(sample));
    if (const std::optional<QUuid> earlier = unfinishedRunID(stableManifest, preset.id))
        runID = *earlier;

    const bool checkpointPresent = QFileInfo::exists(checkpointURL);
    const QMap<QString, QString> parameters = workflowFingerprintParameters(preset, enabledSteps);
    const ToolPaths toolPaths = m_tools ? m_tools->tools() : ToolPaths{};
    const QList<ManifestReferenceVersion> references = workflowReferenceDescriptors({}, enabledSteps, toolPaths);

    QList<PipelineStepType> stepTypes;
    for (const WorkflowPipelineStepDefinition& step : enabledSteps)
        stepTypes << step.type;
    const QList<ManifestToolVersion> tools = m_workflowToolCatalog ? m_workflowToolCatalog(stepTypes)
                                                                   : QList<ManifestToolVersion>{};
    QStringList inputs;
    for (const std::optional<QString>& input : {bam, fastqR1, fastqR2})
        if (input)
            inputs << *input;
    const PipelineResumeIdentitySnapshot snapshot =
        PipelineResumeIdentityCapture::capture(inputs, tools, references, parameters, checkpointPresent);

    std::optional<PipelineDeferredInputHash> deferred;
    if (!checkpointPresent
        && std::any_of(enabledSteps.begin(), enabledSteps.end(),
                       [](const WorkflowPipelineStepDefinition& step) { return needsDeferredInputHash(step.type); }))
        deferred = PipelineDeferredInputHash::start(inputs, snapshot.inputFingerprints);

    PipelineResumeContext context;
    context.runID = canonical(runID);
    context.outputDirectory = *outputDirectory;
    context.sampleBase = sample;
    context.bamURL = bam;
    context.fastqR1URL = fastqR1;
    context.fastqR2URL = fastqR2;
    context.inputFingerprints = snapshot.inputFingerprints;
    context.parameters = snapshot.parameters;
    context.toolVersions = snapshot.toolVersions;
    context.referenceVersions = snapshot.referenceVersions;

    const PipelineRunOutputSnapshot baseline = PipelineRunArtifactCollector::captureBaseline(*outputDirectory);
    const QString journalURL = PipelineRunManifestFactory::journalURL(stateDirectory, sample, runID);

    QList<PipelineRunJournalStep> steps;
    for (const WorkflowPipelineStepDefinition& step : enabledSteps)
        steps << PipelineRunJournalStep{step.id, toRaw(step.type)};
    auto journal = std::make_shared<PipelineRunJournalStore>(journalURL, runID, preset.id, sample, startedAt,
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
    runtime.initialBAMURL = bam;
    runtime.initialFASTQR1URL = fastqR1;
    runtime.initialFASTQR2URL = fastqR2;
    runtime.deferredInputHash = deferred;
    return runtime;
}

} // namespace veltor
