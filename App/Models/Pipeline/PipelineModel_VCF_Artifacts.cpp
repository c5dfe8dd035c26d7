// The calling steps' shared artifact services (the bundle publication behind
// the publish gate, the end-of-file test, the suffix-to-kind table), the
// extraction of region BAMs and the discovery of existing primary VCFs.

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Pipeline/CallingWorkingFolder_p.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Platform/FileQueries.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "Services/VariantCalling/VCFArtifactBundlePublisher.h"
#include "Services/VariantCalling/VariantCallingPlan.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPromise>

namespace veltor {

std::optional<ArtifactReuse::Kind> PipelineModel::artifactKind(const QString& suffix)
{
    return VCFArtifactBundlePublisher::artifactKind(suffix);
}

bool PipelineModel::hasBGZFEOF(const QString& path)
{
    return VCFArtifactBundlePublisher::hasBGZFEOF(path);
}

void PipelineModel::publishArtifactBundle(const QList<std::pair<QString, QString>>& staged,
                                          const CancellationToken& token, std::function<void(Outcome<bool>)> done)
{
    QList<VCFArtifactBundlePublisher::StagedArtifact> bundle;
    for (const auto& [temporary, destination] : staged)
        bundle.append({temporary, destination});
    startGatedPublication(
        token,
        [bundle](const std::function<bool()>& gateIsOpen, const CancellationToken& runToken) {
            if (!gateIsOpen())
                return false;
            VCFArtifactBundlePublisher::publish(bundle, runToken);
            return true;
        },
        std::move(done));
}

// ---- Region extraction ----------------------------------------------------------------------

struct PipelineModel::RegionExtractionRun {
    QString suffix;
    QString operationTag;
    QString samtools;
    QString alignment;
    QString outputFolder;
    QString sample;
    QString finalBAM;
    CallingWorkingFolder workingFolder;
    QString workingBAM;
    std::optional<QString> workingSidecar;
    int threads = 1;
    QDateTime startedAt;
    bool ownsOperation = false;
    CancellationToken token;
    std::shared_ptr<QPromise<void>> finished;
    std::function<void()> done;
};

void PipelineModel::extractRegions(const QStringList& regions, const QString& suffix, const QString& task,
                                   const std::optional<QString>& sampleID, const QString& operationTag,
                                   const CancellationToken& token, std::function<void()> done)
{
    if (AppModel* app = m_appModel.data())
        app->setLastError(std::nullopt);
    const ToolsModel* tools = m_tools.data();
    const WorkspaceModel* workspace = m_workspace.data();
    const std::optional<QString> samtools = tools ? tools->tools().samtools : std::nullopt;
    const std::optional<BAMFile> bam = workspace ? workspace->bamFile() : std::nullopt;
    const std::optional<QString> outputFolder = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    const auto refuse = [this, &done](const QString& message) {
        reportCallingError(message, false);
        if (done)
            done();
    };
    if (!samtools)
        return refuse(QStringLiteral("samtools nicht gefunden."));
    if (!bam)
        return refuse(QStringLiteral("Keine BAM-Datei geladen."));
    if (!outputFolder)
        return refuse(QStringLiteral("Kein Output-Verzeichnis."));

    auto run = std::make_shared<RegionExtractionRun>();
    run->suffix = suffix;
    run->operationTag = operationTag;
    run->done = std::move(done);
    run->samtools = *samtools;
    run->alignment = bam->url.toLocalFile();
    run->outputFolder = *outputFolder;
    run->sample = sampleID ? *sampleID : workspace->effectiveSampleName();
    run->finalBAM = QDir(run->outputFolder).filePath(run->sample + suffix);
    run->threads = VariantCallingPlan::regionThreads(callingThreadLimit());
    run->startedAt = QDateTime::currentDateTimeUtc();
    run->token = CancellationToken::linkedTo(token);
    if (LogModel* log = m_log.data())
        log->startRunCapture();
    const std::optional<QString> reference =
        bam->isCRAM && bam->referenceFile ? std::optional<QString>(bam->referenceFile->toLocalFile()) : std::nullopt;

    OperationModel* operation = m_operation.data();
    if (!isWorkflowRunActive() && operation && !operation->activeOperation() && !operation->isProcessing()) {
        operation->setActiveOperation(AppSection::analyze, operationTag, 2, task, {},
                                      {task, l10n("operations.step.region.bamIndex")});
        run->ownsOperation = true;
        run->finished = std::make_shared<QPromise<void>>();
        run->finished->start();
        operation->registerCancellableOperationTask(run->token, run->finished->future());
    }

    // Everything is made in a working folder and published as one bundle, so a
    // failed or cancelled run never leaves a partial extract or a new BAM
    // beside an earlier index.
    try {
        run->workingFolder.prepare(callingTempDirectory(), run->sample, QStringLiteral("region-extraction"));
    } catch (...) {
        reportCallingError(l10n("pipeline.region.workingFolderFailed", describeError(std::current_exception())), true);
        return finishRegionExtraction(run);
    }
    run->workingBAM = QDir(run->workingFolder.path()).filePath(QFileInfo(run->finalBAM).fileName());

    const PipelineCommand command = VCFCommandBuilder::bamRegionExtractionCommand(
        run->samtools, run->alignment, reference, regions, run->workingBAM, run->threads);
    logInfo(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));
    QPointer<PipelineModel> self(this);
    runPipelineCommand(command, run->token, [self, run](Outcome<ProcessRunner::Result> outcome) {
        if (!self)
            return;
        OperationModel* operation = self->m_operation.data();
        const bool cancelling = !operation || operation->isCancelling() || run->token.isCancelled();
        if (!self->acceptCallingToolRun(QStringLiteral("samtools"), outcome, cancelling))
            return self->finishRegionExtraction(run);
        if (const std::optional<ArtifactReuse::Kind> kind = artifactKind(run->suffix)) {
            try {
                run->workingSidecar =
                    self->stageArtifactProvenance(run->workingBAM, *kind, run->alignment, run->sample);
            } catch (...) {
                self->logInfo(QStringLiteral("⚠️ Artefakt-Provenienz konnte nicht geschrieben werden: ")
                              + describeError(std::current_exception()));
            }
        }
        if (operation && (run->ownsOperation || self->isWorkflowRunActive()))
            operation->advanceStep(2, l10n("operations.step.region.bamIndex"));
        self->regionExtractionIndex(run);
    });
}

void PipelineModel::regionExtractionIndex(const std::shared_ptr<RegionExtractionRun>& run)
{
    runGatedCallingTool(
        VariantCallingPlan::regionIndexCommand(run->samtools, run->workingBAM, run->threads),
        QStringLiteral("samtools index"), run->token, {}, CallingToolOutput::inFailureLine,
        [this, run](bool accepted) { accepted ? regionExtractionPublish(run) : finishRegionExtraction(run); });
}

void PipelineModel::regionExtractionPublish(const std::shared_ptr<RegionExtractionRun>& run)
{
    QList<std::pair<QString, QString>> staged{
        {run->workingBAM, run->finalBAM},
        {run->workingBAM + QStringLiteral(".bai"), run->finalBAM + QStringLiteral(".bai")},
    };
    if (run->workingSidecar)
        staged.append(
            {*run->workingSidecar, QDir(run->outputFolder).filePath(QFileInfo(*run->workingSidecar).fileName())});
    QPointer<PipelineModel> self(this);
    publishArtifactBundle(staged, run->token, [self, run](Outcome<bool> outcome) {
        if (!self)
            return;
        if (!outcome.ok()) {
            if (!isCancellation(outcome.error()) && self->vcfPublishGateIsOpen(run->token))
                self->reportCallingError(l10n("pipeline.region.publicationFailed", describeError(outcome.error())),
                                         true);
            return self->finishRegionExtraction(run);
        }
        if (!outcome.value())
            return self->finishRegionExtraction(run);
        self->logInfo(QStringLiteral("✅ Erstellt: ") + run->finalBAM);
        if (run->workingSidecar)
            self->logInfo(QStringLiteral("🧾 Artefakt-Provenienz: ") + QFileInfo(*run->workingSidecar).fileName());
        OperationModel* operation = self->m_operation.data();
        if (operation && (run->ownsOperation || self->isWorkflowRunActive()))
            operation->updateOverallProgress(1.0);
        self->finishRegionExtraction(run);
    });
}

void PipelineModel::finishRegionExtraction(const std::shared_ptr<RegionExtractionRun>& run)
{
    run->workingFolder.remove([this](const QString& line) { logInfo(line); });
    const bool workflow = isWorkflowRunActive();
    if (!workflow)
        offerOpenFolder(run->outputFolder);
    if (run->ownsOperation) {
        if (OperationModel* operation = m_operation.data()) {
            operation->finishOperation(run->operationTag);
            operation->setBamTask(QString());
            operation->setCurrentTask(QString());
        }
    }
    if (run->finished)
        run->finished->finish();
    const double duration = double(run->startedAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    const AppModel* app = m_appModel.data();
    const std::optional<QString> lastError = app ? app->lastError() : std::nullopt;
    const QString outcome = lastError ? QStringLiteral("Fehler: ") + *lastError : QStringLiteral("success");
    saveRunRecord(QUuid::createUuid(), RunType::clinicalPipeline, run->sample, outcome, duration, 0, false,
                  std::nullopt, false);
    if (run->done)
        run->done();
}

void PipelineModel::installRegionOperations(WorkspaceModel* workspace)
{
    if (!workspace)
        return;
    QPointer<PipelineModel> self(this);
    WorkspaceModel::RegionOperations operations;
    operations.extractRegions = [self](const QStringList& regions, const QString& suffix, const QString& task,
                                       const std::optional<QString>& sampleID, const QString& operationTag,
                                       std::function<void()> done) {
        if (!self)
            return done();
        self->extractRegions(regions, suffix, task, sampleID, operationTag, CancellationToken(), std::move(done));
    };
    operations.callVariants = [self](const QString& region, const QString& ploidy, const QString& suffix,
                                     const QString& task, bool skipIndels, const std::optional<QString>& sampleID,
                                     std::function<void()> done) {
        if (!self)
            return done();
        self->callVariants(region, ploidy, suffix, task, skipIndels, sampleID, CancellationToken(), std::move(done));
    };
    workspace->setRegionOperations(std::move(operations));
}

// ---- VCF discovery ----------------------------------------------------------------------------

bool PipelineModel::isDerivedOrSpecializedVCF(const QString& path)
{
    return VariantCallingPlan::isDerivedOrSpecializedVCF(QFileInfo(path).fileName());
}

bool PipelineModel::runningWorkflowVariantCallingFailed() const
{
    const OperationModel* operation = m_operation.data();
    if (!operation || !operation->pipelineRunState() || !operation->pipelineRunState()->isRunning)
        return false;
    for (const PipelineStepRunStatus& step : operation->pipelineRunState()->steps) {
        if (step.type == PipelineStepType::callVariants && step.status == PipelineStepStatus::failed)
            return true;
    }
    return false;
}

QStringList PipelineModel::findVCFFiles(const std::optional<PipelineRunIdentity>& identity)
{
    const WorkspaceModel* workspace = m_workspace.data();
    const std::optional<QString> outputFolder = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    if (!outputFolder)
        return {};
    QStringList candidates;
    if (identity) {
        if (runningWorkflowVariantCallingFailed())
            return {};
        const QString primary = QDir(*outputFolder).filePath(VariantCallingPlan::primaryVCFName(identity->sampleID));
        if (!QFileInfo::exists(primary))
            return {};
        candidates << primary;
    } else {
        const std::optional<QStringList> entries = FileQueries::directoryEntries(*outputFolder, true);
        if (!entries)
            return {};
        for (const QString& name : VariantCallingPlan::primaryVCFCandidates(*entries))
            candidates << QDir(*outputFolder).filePath(name);
    }
    QStringList usable;
    for (const QString& candidate : std::as_const(candidates)) {
        if (hasBGZFEOF(candidate)) {
            usable << candidate;
            continue;
        }
        const QString name = QFileInfo(candidate).fileName();
        logInfo(QStringLiteral("⚠️ VCF abgebrochen/beschädigt, wird aus Liste ausgeschlossen: ") + name);
        reportCallingError(
            QStringLiteral("Beschädigte VCF übersprungen: ") + name + QStringLiteral(". Bitte Datei prüfen."), false);
    }
    return usable;
}

void PipelineModel::resolvePrimaryVCFFiles(const std::optional<PipelineRunIdentity>& identity,
                                           const PrimaryVCFCaller& callVariants, std::function<void(QStringList)> done)
{
    const QStringList found = findVCFFiles(identity);
    if (!found.isEmpty() || !callVariants) {
        if (done)
            done(found);
        return;
    }
    callVariants(identity, [done = std::move(done)](std::optional<QString> vcf) {
        if (done)
            done(vcf ? QStringList{*vcf} : QStringList{});
    });
}

} // namespace veltor
