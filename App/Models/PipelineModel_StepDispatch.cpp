#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/WorkspaceModel.h"
#include "Models/VeltorError.h"
#include "Services/Core/Localization.h"

#include <QDir>
#include <QFileInfo>

namespace veltor {
namespace {

constexpr qint64 bytesPerGiB = 1'073'741'824;

std::exception_ptr stepFailed(const QString& message)
{
    return std::make_exception_ptr(PipelineError(PipelineError::StepFailed{message}));
}

const QString reportStepText = QStringLiteral("Dieser Bericht-Schritt ist im Workflow auswählbar; die Ausführung "
                                              "erfolgt über den Berichte-Tab mit dessen Eingabe- und "
                                              "Export-Einstellungen.");

qint64 fileSize(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return 0;
    const QFileInfo info(*path);
    return info.exists() && info.isFile() ? info.size() : 0;
}

} // namespace

std::exception_ptr pipelineStepNotAvailable(PipelineStepType type)
{
    return stepFailed(QStringLiteral("Der Schritt „%1“ ist in dieser Version noch nicht verfügbar.")
                          .arg(displayNameDE(type)));
}

bool PipelineModel::workflowCancellationRequested(const CancellationToken& token) const
{
    // The run's token is the source of truth: the operation model cancels it
    // with every cancel during the run. Its isCancelling is not asked, since
    // the next operation a step opens resets it.
    if (token.isCancelled())
        return true;
    const OperationModel* operation = m_operation.data();
    return operation && operation->pipelineRunState() && !operation->pipelineRunState()->isRunning;
}

void PipelineModel::checkWorkflowCancellation(const CancellationToken& token) const
{
    if (workflowCancellationRequested(token))
        throw VeltorError(VeltorError::Cancelled{});
}

void PipelineModel::validateStorageReserveBeforePipelineStep() const
{
    const WorkspaceModel* workspace = m_workspace.data();
    if (!workspace)
        return;
    const StorageReservePreflightResult result = workspace->storageReservePreflight(std::nullopt, m_availableCapacity);
    if (result.status != StorageReservePreflightResult::Status::belowReserve)
        return;
    const qint64 lowestGiB = result.lowestAvailableBytes().value_or(0) / bytesPerGiB;
    const qint64 reserveGiB = result.minimumBytes / bytesPerGiB;
    throw PipelineError(PipelineError::StepFailed{
        l10n("storage.lowSpaceWarningFormat", QString::number(lowestGiB), QString::number(reserveGiB))});
}

void PipelineModel::updatePipelineStep(const QUuid& id, PipelineStepStatus status,
                                       const std::optional<QDateTime>& startedAt,
                                       const std::optional<QDateTime>& completedAt,
                                       const std::optional<QString>& errorMessage)
{
    OperationModel* operation = m_operation.data();
    if (!operation || !operation->pipelineRunState())
        return;
    PipelineRunState state = *operation->pipelineRunState();
    const auto step = std::find_if(state.steps.begin(), state.steps.end(),
                                   [&id](const PipelineStepRunStatus& candidate) { return candidate.id == id; });
    if (step == state.steps.end())
        return;
    step->status = status;
    if (startedAt)
        step->startedAt = startedAt;
    if (completedAt)
        step->completedAt = completedAt;
    if (errorMessage)
        step->errorMessage = errorMessage;
    operation->setPipelineRunState(state);
}

void PipelineModel::markRemainingPipelineSteps(PipelineStepStatus status)
{
    OperationModel* operation = m_operation.data();
    if (!operation || !operation->pipelineRunState())
        return;
    PipelineRunState state = *operation->pipelineRunState();
    for (PipelineStepRunStatus& step : state.steps)
        if (step.status == PipelineStepStatus::waiting || step.status == PipelineStepStatus::running)
            step.status = status;
    operation->setPipelineRunState(state);
}

QMap<QString, QString> PipelineModel::calibrationMetrics(PipelineStepType type) const
{
    qint64 total = 0;
    if (type == PipelineStepType::alignFASTQ) {
        if (const AlignmentModel* alignment = m_alignment.data())
            total = fileSize(alignment->fastqR1()) + fileSize(alignment->fastqR2());
    } else if (const WorkspaceModel* workspace = m_workspace.data(); workspace && workspace->bamFile()) {
        const QUrl& url = workspace->bamFile()->url;
        if (url.isLocalFile())
            total = fileSize(url.toLocalFile());
    }
    if (total < 1)
        return {};
    return {{QStringLiteral("inputBytes"), QString::number(total)}};
}

std::exception_ptr PipelineModel::postStepCheck(const CancellationToken& token)
{
    if (workflowCancellationRequested(token))
        return std::make_exception_ptr(VeltorError(VeltorError::Cancelled{}));
    AppModel* app = m_appModel.data();
    if (!app || !app->lastError())
        return nullptr;
    const QString message = *app->lastError();
    app->setLastError(std::nullopt);
    return stepFailed(message);
}

void PipelineModel::runStepOperation(const std::function<void(PipelineStepCompletion)>& operation,
                                     const CancellationToken& token, PipelineStepCompletion next)
{
    QPointer<PipelineModel> self(this);
    operation([self, token, next](std::exception_ptr error) {
        if (!self)
            return; // the workflow that waited for the step is gone with the model
        // A thrown error reaches the step loop unchanged.
        next(error ? error : self->postStepCheck(token));
    });
}

void PipelineModel::dispatchPipelineStep(PipelineStepType type, const PipelineRunIdentity& identity,
                                         const CancellationToken& token, PipelineStepCompletion done)
{
    try {
        checkWorkflowCancellation(token);
        validateStorageReserveBeforePipelineStep();
    } catch (...) {
        done(std::current_exception());
        return;
    }

    using Op = std::function<void(PipelineStepCompletion)>;
    if (const auto override = m_stepOperationOverrides.find(type); override != m_stepOperationOverrides.end()) {
        const StepOperationOverride operation = override->second;
        return runStepOperation([operation, identity, token](PipelineStepCompletion c) {
            operation(identity, token, std::move(c));
        }, token, done);
    }
    const auto run = [this, &token, &done](const Op& operation) { runStepOperation(operation, token, done); };
    // A step whose model is gone is not called; the post-step check still runs.
    const auto skipped = [](PipelineStepCompletion completion) { completion(nullptr); };
    QPointer<WorkspaceModel> workspace = m_workspace;
    QPointer<AlignmentModel> alignment = m_alignment;

    switch (type) {
    case PipelineStepType::alignFASTQ:
        return run([alignment, identity, skipped](PipelineStepCompletion c) {
            alignment ? alignment->alignFASTQ(identity, std::move(c)) : skipped(std::move(c));
        });
    case PipelineStepType::bamToCRAM:
        return run([workspace, skipped](PipelineStepCompletion c) {
            workspace ? workspace->convertToCRAM(std::move(c)) : skipped(std::move(c));
        });
    case PipelineStepType::cramToBAM:
        return run([workspace, skipped](PipelineStepCompletion c) {
            workspace ? workspace->convertFromCRAM(std::move(c)) : skipped(std::move(c));
        });
    case PipelineStepType::vcfLiftover:
        return run([workspace, skipped](PipelineStepCompletion c) {
            workspace ? workspace->liftoverVCF(std::move(c)) : skipped(std::move(c));
        });
    case PipelineStepType::callVariants:
        return run([this, identity](PipelineStepCompletion c) { callVariantsFromBAM(identity, std::move(c)); });
    case PipelineStepType::qcCheck:
        return run([this, identity](PipelineStepCompletion c) { runFastp(identity, std::move(c)); });
    case PipelineStepType::mtHaplogroup:
        return run([this, identity](PipelineStepCompletion c) {
            analyzeMTHaplogroup(std::nullopt, identity, std::move(c));
        });
    case PipelineStepType::extractMTFASTA:
        return run([workspace, identity, skipped](PipelineStepCompletion c) {
            workspace ? workspace->extractMTFASTA(identity, false, std::move(c)) : skipped(std::move(c));
        });
    case PipelineStepType::extractMTBAM:
        return run([workspace, identity, skipped](PipelineStepCompletion c) {
            workspace ? workspace->extractMTBAM(identity, false, std::move(c)) : skipped(std::move(c));
        });
    case PipelineStepType::extractMTVCF:
        return run([workspace, identity, skipped](PipelineStepCompletion c) {
            workspace ? workspace->extractMTVCF(identity, false, std::move(c)) : skipped(std::move(c));
        });
    case PipelineStepType::extractMT: {
        const std::optional<QString> outDir = workspace ? workspace->effectiveOutputDir() : std::nullopt;
        if (!outDir) {
            done(stepFailed(QStringLiteral("Kein Ausgabeverzeichnis für mtDNA/Haplogrep 3 konfiguriert.")));
            return;
        }
        QPointer<PipelineModel> self(this);
        return runStepOperation(
            [this, identity, outDir](PipelineStepCompletion c) {
                runMitochondrialArtifactGenerationFromBAM(identity.sampleID, *outDir, identity, std::move(c));
            },
            token,
            [self, identity, outDir, token, done](std::exception_ptr error) {
                if (error)
                    return done(error);
                if (self->m_operation)
                    self->m_operation->beginWorkflowProgressGroup(3);
                const QString vcf = QDir(*outDir).filePath(identity.sampleID + QStringLiteral("_chrM.vcf.gz"));
                self->runStepOperation(
                    [model = self.data(), vcf, identity](PipelineStepCompletion c) {
                        model->analyzeMTHaplogroup(vcf, identity, std::move(c));
                    },
                    token, done);
            });
    }
    case PipelineStepType::extractY: {
        QPointer<PipelineModel> self(this);
        return runStepOperation(
            [workspace, identity, skipped](PipelineStepCompletion c) {
                workspace ? workspace->extractYBAM(identity, std::move(c)) : skipped(std::move(c));
            },
            token,
            [self, workspace, identity, token, done, skipped](std::exception_ptr error) {
                if (error)
                    return done(error);
                if (self->m_operation)
                    self->m_operation->beginWorkflowProgressGroup(1);
                self->runStepOperation(
                    [workspace, identity, skipped](PipelineStepCompletion c) {
                        workspace ? workspace->extractYVCF(identity, std::move(c)) : skipped(std::move(c));
                    },
                    token, done);
            });
    }
    case PipelineStepType::ebvVCF:
        return run([this, identity](PipelineStepCompletion c) { callEBVVariants(identity, std::move(c)); });
    case PipelineStepType::polygenicScores:
        done(stepFailed(QStringLiteral("Polygenic Scores benötigen ausgewählte Score-Dateien aus dem Analyse-Tab.")));
        return;
    case PipelineStepType::hlaTyping:
        return run([this, identity](PipelineStepCompletion c) {
            runHLATypingPipelineStepFromWorkflow(identity, std::move(c));
        });
    case PipelineStepType::aldyPGx:
        return run([this, identity](PipelineStepCompletion c) { analyzeAldyPGx(identity, std::move(c)); });
    case PipelineStepType::expansionHunter:
        return run([this, identity](PipelineStepCompletion c) { analyzeRepeatExpansions(identity, std::move(c)); });
    case PipelineStepType::kirT1KAnalysis:
        return run([this, identity](PipelineStepCompletion c) {
            runKIRT1KPipelineStepFromWorkflow(identity, std::move(c));
        });
    case PipelineStepType::t1kHLATyping:
        return run([this, identity](PipelineStepCompletion c) { analyzeT1KHLA(false, identity, std::move(c)); });
    case PipelineStepType::kildaAnalysis:
        return run([this, identity](PipelineStepCompletion c) { analyzeKILDA(identity, std::move(c)); });
    case PipelineStepType::telomereContent:
        return run([this, identity](PipelineStepCompletion c) { analyzeTelomeres(identity, std::move(c)); });
    case PipelineStepType::secondaryFindings:
        return run([this, identity](PipelineStepCompletion c) { analyzeSecondaryFindings(identity, std::move(c)); });
    case PipelineStepType::vcfAnnotate:
        return run([this, identity](PipelineStepCompletion c) { annotateVCF(identity, std::move(c)); });
    case PipelineStepType::vcfFilter:
        return run([this, identity](PipelineStepCompletion c) { filterVCF(identity, std::move(c)); });
    case PipelineStepType::vcfVarQC:
        return run([this, identity](PipelineStepCompletion c) { varQC(identity, std::move(c)); });
    case PipelineStepType::extractMicroarray:
        return run([this, identity](PipelineStepCompletion c) { extractMicroarrayRAW(identity, std::move(c)); });
    case PipelineStepType::unmappedReads:
        return run([this, identity](PipelineStepCompletion c) { exportUnmappedReads(identity, std::move(c)); });
    case PipelineStepType::hlaReport:
        return run([this, identity](PipelineStepCompletion c) { generateHLAReport(identity, std::move(c)); });
    case PipelineStepType::medicalReport:
        return run([this, identity](PipelineStepCompletion c) {
            generateMedicalGenomicsReportFromPipeline(identity, std::move(c));
        });
    case PipelineStepType::pharmacogeneticsReport:
        return run([this, identity](PipelineStepCompletion c) {
            generatePharmacogeneticsReportFromPipeline(identity, std::move(c));
        });
    case PipelineStepType::diseaseAssociationReport:
    case PipelineStepType::polygenicScoresReport:
    case PipelineStepType::technicalAuditReport:
        done(stepFailed(reportStepText));
        return;
    }
    // Not a declared step type (a corrupted value): fail rather than pass.
    done(stepFailed(QStringLiteral("Unbekannter Workflow-Schritt.")));
}

} // namespace veltor
