#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/AlignmentFileOperations_p.h"
#include "Models/ArtifactReuse.h"
#include "Platform/ChildProcess.h"
#include "Services/Alignment/MitochondrialConsensus.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Pipeline/ReferenceCommandBuilder.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"
#include "Services/Process/MainThreadProcessBinding.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPromise>

namespace veltor {

// One consensus run: the context fixed at its start and the input snapshot
// taken once the preconditions hold.
struct WorkspaceModel::MTFASTARun {
    using OperationOutcome = OperationModel::OperationOutcome;

    std::optional<PipelineRunIdentity> identity;
    bool asChainStep = false;
    QPointer<OperationModel> operation;
    OperationModel::ProgressOwner owner;
    bool ownsOperation = false;
    bool isWorkflowRun = false;
    quint64 epoch = 0;
    QUuid selectionRevision;
    std::optional<QUuid> projectRevision;
    CancellationToken token;
    QPromise<void> finished;
    std::function<void(bool cancelled)> ended;
    OperationOutcome outcome = OperationOutcome::failed;

    // The snapshot.
    QString alignment;
    QString reference;
    QString outputFolder;
    QString vcf;
    QString vcfIndex;
    QString published;
    QString sampleName;
    QString contig;
    QString samtools;
    QString bcftools;
    std::optional<VariantReadinessFileIdentity> alignmentIdentity;
    std::optional<VariantReadinessFileIdentity> referenceIdentity;
    std::optional<VariantReadinessFileIdentity> vcfIdentity;

    QString workingFolder;
    QString regionReference;
    QString workingCopy;
};

namespace {

// Shared by one command run and its process callback; main thread only.
struct MTFASTAProcessState {
    std::shared_ptr<ChildProcess> process;
    bool isFinished = false;
};

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString lastErrorLine(std::exception_ptr error)
{
    return describeError(error);
}

} // namespace

QFuture<void> WorkspaceModel::extractMTFASTA()
{
    return extractMTFASTA(std::nullopt, false, {});
}

void WorkspaceModel::extractMTFASTA(const PipelineRunIdentity& identity, bool asChainStep, PipelineStepCompletion done)
{
    // A run that ended stale published nothing: the step did not happen, so the
    // workflow must not go on as if it had. Failures travel as the last error.
    extractMTFASTA(std::optional<PipelineRunIdentity>(identity), asChainStep, [done](bool cancelled) {
        if (done)
            done(cancelled ? std::make_exception_ptr(CancellationError()) : nullptr);
    });
}

QFuture<void> WorkspaceModel::extractMTFASTA(const std::optional<PipelineRunIdentity>& identity, bool asChainStep,
                                             std::function<void(bool cancelled)> ended)
{
    auto run = std::make_shared<MTFASTARun>();
    run->ended = std::move(ended);
    run->finished.start();
    const QFuture<void> finished = run->finished.future();
    const auto endAtOnce = [&run] {
        run->finished.finish();
        if (run->ended)
            run->ended(true);
        return run->finished.future();
    };

    OperationModel* operation = m_operation.data();
    if (!operation)
        return endAtOnce();
    run->isWorkflowRun = operation->pipelineRunState() && operation->pipelineRunState()->isRunning;
    if (run->isWorkflowRun || asChainStep) {
        if (operation->isCancelling())
            return endAtOnce();
        run->ownsOperation = false;
    } else {
        if (operation->activeOperation() || operation->isProcessing())
            return endAtOnce();
        operation->setActiveOperation(AppSection::analyze, QStringLiteral("mt_fasta"), 2,
                                      l10n("pipeline.bam.step1RefIndex"));
        run->ownsOperation = true;
    }
    const std::optional<OperationModel::ProgressOwner> owner = operation->currentProgressOwner();
    if (!owner)
        return endAtOnce();
    run->identity = identity;
    run->asChainStep = asChainStep;
    run->operation = operation;
    run->owner = *owner;
    run->selectionRevision = m_bamSelectionRevision;
    run->projectRevision = currentProjectRevision();
    run->epoch = operation->processCancellationEpoch();
    // Chains read a last error set after this link as this link's failure.
    if (AppModel* app = m_appModel.data())
        app->setLastError(std::nullopt);

    if (run->ownsOperation)
        operation->registerCancellableOperationTask(run->token, finished);
    QPointer<WorkspaceModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, run] {
            if (self)
                self->createMTFASTA(run);
        },
        Qt::QueuedConnection);
    return finished;
}

bool WorkspaceModel::ownsMTFASTARun(const MTFASTARun& run) const
{
    const OperationModel* operation = run.operation.data();
    return operation && m_operation.data() == operation
        && operation->currentProgressOwner() == std::optional<OperationModel::ProgressOwner>(run.owner)
        && operation->processCancellationEpoch() == run.epoch;
}

bool WorkspaceModel::isMTFASTARunCurrent(const MTFASTARun& run) const
{
    if (!ownsMTFASTARun(run) || run.token.isCancelled() || run.operation->isCancelling())
        return false;
    if (!m_bamFile || m_bamFile->url.toLocalFile() != run.alignment)
        return false;
    if (m_bamSelectionRevision != run.selectionRevision)
        return false;
    if (!m_bamFile->referenceFile || m_bamFile->referenceFile->toLocalFile() != run.reference)
        return false;
    if (effectiveOutputDir() != std::optional<QString>(run.outputFolder))
        return false;
    if (run.projectRevision && currentProjectRevision() != run.projectRevision)
        return false;
    return VariantReadinessFileIdentity::capture(run.alignment) == run.alignmentIdentity
        && VariantReadinessFileIdentity::capture(run.reference) == run.referenceIdentity
        && VariantReadinessFileIdentity::capture(run.vcf) == run.vcfIdentity;
}

void WorkspaceModel::createMTFASTA(const std::shared_ptr<MTFASTARun>& run)
{
    OperationModel* operation = run->operation.data();
    if (!ownsMTFASTARun(*run) || run->token.isCancelled() || operation->isCancelling()) {
        run->outcome = MTFASTARun::OperationOutcome::cancelled;
        return closeMTFASTARun(run);
    }
    if (!m_bamFile) {
        reportAlignmentFileError(QStringLiteral("Keine BAM-Datei."), false);
        return closeMTFASTARun(run);
    }
    const std::optional<QString> output = effectiveOutputDir();
    if (!output || output->isEmpty()) {
        reportAlignmentFileError(QStringLiteral("Kein Ausgabe-Verzeichnis gesetzt."), false);
        return closeMTFASTARun(run);
    }
    const ToolsModel* tools = m_tools.data();
    if (!tools || !tools->tools().samtools || !tools->tools().bcftools) {
        reportAlignmentFileError(QStringLiteral("samtools + bcftools benötigt."), false);
        return closeMTFASTARun(run);
    }
    run->samtools = *tools->tools().samtools;
    run->bcftools = *tools->tools().bcftools;
    run->sampleName = run->identity ? run->identity->sampleID : effectiveSampleName();
    run->outputFolder = *output;
    run->vcf = MitochondrialConsensus::vcfPath(*output, run->sampleName);
    if (!QFileInfo::exists(run->vcf)) {
        reportAlignmentFileError(QStringLiteral("MT-VCF nicht gefunden. Zuerst MT-only VCF erstellen."), false);
        return closeMTFASTARun(run);
    }
    if (!m_bamFile->referenceFile) {
        reportAlignmentFileError(QStringLiteral("Referenzgenom-Datei benötigt."), false);
        return closeMTFASTARun(run);
    }
    run->alignment = m_bamFile->url.toLocalFile();
    run->reference = m_bamFile->referenceFile->toLocalFile();
    run->contig = m_bamFile->chrMT();
    run->alignmentIdentity = VariantReadinessFileIdentity::capture(run->alignment);
    run->referenceIdentity = VariantReadinessFileIdentity::capture(run->reference);
    run->vcfIdentity = VariantReadinessFileIdentity::capture(run->vcf);
    run->vcfIndex = MitochondrialConsensus::vcfIndexPath(run->vcf);
    run->published = MitochondrialConsensus::fastaPath(*output, run->sampleName);
    if (!isMTFASTARunCurrent(*run)) {
        run->outcome = MTFASTARun::OperationOutcome::cancelled;
        return closeMTFASTARun(run);
    }
    operation->setCurrentTask(l10n("pipeline.bam.step1RefIndex"));

    if (QFileInfo::exists(run->vcfIndex))
        return mtFASTAExtractRegion(run);
    if (!tools->tools().tabix) {
        reportAlignmentFileError(QStringLiteral("tabix nicht gefunden. Kann VCF nicht indexieren."), false);
        return closeMTFASTARun(run);
    }
    logAlignmentFileLine(QStringLiteral("VCF-Index fehlt, erstelle..."));
    runMTFASTACommand(run, VCFCommandBuilder::tabixIndexCommand(*tools->tools().tabix, run->vcf).arguments,
                      [this, run](Outcome<ProcessRunner::Result> outcome) { mtFASTAIndexed(run, std::move(outcome)); });
}

void WorkspaceModel::mtFASTAIndexed(const std::shared_ptr<MTFASTARun>& run, Outcome<ProcessRunner::Result> outcome)
{
    if (!mtFASTAToolEnded(run, QStringLiteral("tabix"), outcome))
        return;
    const ProcessRunner::Result& result = outcome.value();
    if (result.isSuccess() && QFileInfo::exists(run->vcfIndex)) {
        logAlignmentFileLine(QStringLiteral("VCF-Index erstellt"));
        return mtFASTAExtractRegion(run);
    }
    if (result.isSuccess()) {
        reportAlignmentFileError(QStringLiteral("VCF-Indexierung fehlgeschlagen: ") + fileName(run->vcf)
                                     + QStringLiteral(".tbi wurde nicht erstellt."),
                                 false);
        return closeMTFASTARun(run);
    }
    reportAlignmentFileError(workspaceToolFailureMessage(QStringLiteral("tabix"), result), true);
    QString line = QStringLiteral("[Fehler] tabix exit ") + QString::number(result.exitCode);
    const QString combined = (result.stdoutText + result.stderrText).trimmed();
    if (!combined.isEmpty())
        line += QStringLiteral(": ") + combined;
    logAlignmentFileLine(line);
    closeMTFASTARun(run);
}

void WorkspaceModel::mtFASTAExtractRegion(const std::shared_ptr<MTFASTARun>& run)
{
    if (!isMTFASTARunCurrent(*run)) {
        run->outcome = MTFASTARun::OperationOutcome::cancelled;
        return closeMTFASTARun(run);
    }
    runMTFASTACommand(
        run, ReferenceCommandBuilder::samtoolsFaidxRegionCommand(run->samtools, run->reference, run->contig).arguments,
        [this, run](Outcome<ProcessRunner::Result> outcome) { mtFASTARegionExtracted(run, std::move(outcome)); });
}

void WorkspaceModel::mtFASTARegionExtracted(const std::shared_ptr<MTFASTARun>& run,
                                            Outcome<ProcessRunner::Result> outcome)
{
    const QString faidx = QStringLiteral("samtools faidx");
    if (!mtFASTAToolEnded(run, faidx, outcome))
        return;
    const ProcessRunner::Result& result = outcome.value();
    if (!MitochondrialConsensus::isUsableFaidxRegionOutput(result)) {
        const QString message = result.isSuccess()
            ? QStringLiteral("MT-Referenz ") + run->contig + QStringLiteral(" ist leer oder fehlt im Referenzgenom ")
                + fileName(run->reference) + QStringLiteral(". Konsens-FASTA wurde nicht erstellt.")
            : workspaceToolFailureMessage(faidx, result);
        reportAlignmentFileError(message, true);
        logAlignmentFileLine(QStringLiteral("[Fehler] samtools faidx ") + run->contig + QStringLiteral(" exit ")
                             + QString::number(result.exitCode) + QStringLiteral(", ")
                             + QString::number(result.stdoutText.toUtf8().size()) + QStringLiteral(" Bytes Ausgabe"));
        return closeMTFASTARun(run);
    }
    try {
        run->workingFolder =
            PipelineWorkingDirectory::prepare(m_tempDirectory, run->sampleName, QStringLiteral("mt-fasta"));
        run->regionReference = QDir(run->workingFolder).filePath(QStringLiteral("mt-reference.fa"));
        run->workingCopy = QDir(run->workingFolder).filePath(fileName(run->published));
        VeltorRuntime::writeAtomically(result.stdoutText.toUtf8(), run->regionReference);
    } catch (...) {
        return (void)mtFASTAToolRunError(run, faidx, std::current_exception());
    }
    if (!QFileInfo::exists(run->vcfIndex)) {
        reportAlignmentFileError(QStringLiteral("VCF-Index fehlt: ") + fileName(run->vcf)
                                     + QStringLiteral(".tbi. Bitte MT-VCF neu erzeugen."),
                                 false);
        return closeMTFASTARun(run);
    }
    const QString step2 = l10n("pipeline.bam.step2ConsensusFasta");
    OperationModel* operation = run->operation.data();
    if (!run->asChainStep || run->isWorkflowRun)
        operation->advanceStep(2, step2, run->owner);
    operation->setCurrentTask(step2);
    runMTFASTACommand(
        run,
        VCFCommandBuilder::consensusFastaCommand(run->bcftools, run->regionReference, run->vcf, run->workingCopy)
            .arguments,
        [this, run](Outcome<ProcessRunner::Result> outcome) { mtFASTAConsensusBuilt(run, std::move(outcome)); });
}

void WorkspaceModel::mtFASTAConsensusBuilt(const std::shared_ptr<MTFASTARun>& run,
                                           Outcome<ProcessRunner::Result> outcome)
{
    const QString bcftools = QStringLiteral("bcftools");
    if (!mtFASTAToolEnded(run, bcftools, outcome))
        return;
    const ProcessRunner::Result& result = outcome.value();
    if (!result.isSuccess()) {
        reportAlignmentFileError(workspaceToolFailureMessage(bcftools, result), true);
        logAlignmentFileLine(QStringLiteral("[Fehler] bcftools consensus exit ") + QString::number(result.exitCode)
                             + QStringLiteral(": ") + result.stdoutText + result.stderrText);
        return closeMTFASTARun(run);
    }
    try {
        AtomicArtifactWriter::publish(run->workingCopy, run->published);
    } catch (...) {
        return (void)mtFASTAToolRunError(run, bcftools, std::current_exception());
    }
    run->outcome = MTFASTARun::OperationOutcome::success;
    logAlignmentFileLine(QStringLiteral("✅ MT FASTA: ") + run->published);
    try {
        ArtifactReuse::ArtifactProvenance::write(QUrl::fromLocalFile(run->published), ArtifactReuse::Kind::mtFASTA,
                                                 QUrl::fromLocalFile(run->alignment), run->sampleName,
                                                 QDateTime::currentDateTimeUtc());
        logAlignmentFileLine(QStringLiteral("🧾 Artefakt-Provenienz: ") + fileName(run->published)
                             + QStringLiteral(".veltor-artifact.json"));
    } catch (...) {
        logAlignmentFileLine(QStringLiteral("⚠️ Artefakt-Provenienz konnte nicht geschrieben werden: ")
                             + describeError(std::current_exception()));
    }
    closeMTFASTARun(run);
}

bool WorkspaceModel::mtFASTAToolEnded(const std::shared_ptr<MTFASTARun>& run, const QString& tool,
                                      Outcome<ProcessRunner::Result>& outcome)
{
    if (!outcome.ok()) {
        mtFASTAToolRunError(run, tool, outcome.error());
        return false;
    }
    if (!isMTFASTARunCurrent(*run)) {
        run->outcome = MTFASTARun::OperationOutcome::cancelled;
        closeMTFASTARun(run);
        return false;
    }
    if (const QString& errors = outcome.value().stderrText; !errors.isEmpty())
        if (LogModel* log = m_log.data())
            log->logOutput(errors);
    return true;
}

bool WorkspaceModel::mtFASTAToolRunError(const std::shared_ptr<MTFASTARun>& run, const QString& tool,
                                         std::exception_ptr error)
{
    if (isCancellation(error) || !isMTFASTARunCurrent(*run)) {
        run->outcome = MTFASTARun::OperationOutcome::cancelled;
    } else {
        reportAlignmentFileError(alignmentToolLaunchFailure(tool, error), true);
        logAlignmentFileLine(QStringLiteral("[Fehler] MT FASTA/") + tool + QStringLiteral(": ") + lastErrorLine(error));
    }
    closeMTFASTARun(run);
    return false;
}

void WorkspaceModel::runMTFASTACommand(const std::shared_ptr<MTFASTARun>& run, const QStringList& command,
                                       std::function<void(Outcome<ProcessRunner::Result>)> done)
{
    auto state = std::make_shared<MTFASTAProcessState>();
    const QPointer<OperationModel> guardedOperation(run->operation.data());
    const QPointer<WorkspaceModel> self(this);
    const OperationModel::ProgressOwner owner = run->owner;
    const quint64 epoch = run->epoch;
    const bool ownsOperation = run->ownsOperation;
    // Called by the runner on its worker thread; only hops to the main thread.
    ProcessRunner::ProcessRef onStart = bindProcessOnMainThread(
        [guardedOperation, self, owner, epoch, ownsOperation, state](const std::shared_ptr<ChildProcess>& process) {
            OperationModel* operation = guardedOperation.data();
            if (!self || state->isFinished || !self->operationStillShows(operation, owner, epoch))
                return false;
            state->process = process;
            if (ownsOperation)
                operation->setActiveProcess(process);
            else
                operation->registerActiveProcess(process, std::nullopt);
            return true;
        });
    // The destructor cancels and waits for the tool; the run's future then
    // ends as cancelled with the run.
    const QFuture<void> work = runInBackground(
        this, run->token,
        [command, onStart](const CancellationToken& token) {
            ProcessRunner::Options options;
            options.processRef = onStart;
            options.acceptedExitCodes = {0};
            return ProcessRunner::run(command, token, options);
        },
        [guardedOperation, state, done = std::move(done)](Outcome<ProcessRunner::Result> outcome) mutable {
            state->isFinished = true;
            if (state->process) {
                if (OperationModel* operation = guardedOperation.data()) {
                    operation->removeActiveProcess(state->process);
                    if (operation->activeProcess() == state->process)
                        operation->setActiveProcess(nullptr);
                }
            }
            done(std::move(outcome));
        });
    trackToolWork(run->token, work);
}

void WorkspaceModel::closeMTFASTARun(const std::shared_ptr<MTFASTARun>& run)
{
    if (!run->workingFolder.isEmpty())
        PipelineWorkingDirectory::removeOwned(run->workingFolder,
                                              [this](const QString& line) { logAlignmentFileLine(line); });
    OperationModel* operation = run->operation.data();
    if (run->ownsOperation && operation && ownsMTFASTARun(*run)) {
        operation->setBamTask(QString());
        operation->setCurrentTask(QString());
        const auto outcome = run->token.isCancelled() || operation->isCancelling()
            ? MTFASTARun::OperationOutcome::cancelled
            : run->outcome;
        operation->finishOperation(run->owner.tag, outcome);
    }
    run->finished.finish();
    if (run->ended)
        run->ended(run->outcome == MTFASTARun::OperationOutcome::cancelled);
}

} // namespace veltor
