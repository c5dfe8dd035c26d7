#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/LogModel.h"
#include "App/Models/Workspace/AlignmentFileOperations_p.h"
#include "Platform/ChildProcess.h"
#include "Services/Core/Error.h"
#include "Services/Process/MainThreadProcessBinding.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"

#include <QPromise>

namespace veltor {

namespace {

// Shared by one idxstats run and its process-start task; main thread only.
// Whichever comes last of the run's end and the task decides: a process that
// reports in after the run has finished is stopped, never registered.
struct BAMMetadataStatsProcessState {
    std::shared_ptr<ChildProcess> process;
    bool isFinished = false;
};

} // namespace

// One idxstats run, fixed at its start.
struct WorkspaceModel::IdxStatsRun {
    QString samtools;
    QUrl url;
    QPointer<OperationModel> operation;
    OperationModel::ProgressOwner owner;
    std::optional<QUuid> projectRevision;
    QUuid selectionRevision;
    std::optional<VariantReadinessFileIdentity> identity;
    quint64 epoch = 0;
    CancellationToken token;
    std::shared_ptr<BAMMetadataStatsProcessState> state = std::make_shared<BAMMetadataStatsProcessState>();
    std::function<void(OperationModel::OperationOutcome)> done;
    QPromise<void> finished;
    bool ended = false;
};

// One N-statistics refresh, fixed at its start.
struct WorkspaceModel::ReferenceNStatsRun {
    QUrl reference;
    QUrl bamURL;
    std::optional<QUuid> projectRevision;
    std::optional<VariantReadinessFileIdentity> bamIdentity;
    std::optional<VariantReadinessFileIdentity> referenceIdentity;
    CancellationToken token;
    QPromise<void> finished;
};

IdxstatsSummary WorkspaceModel::parseIdxStats(const QString& output)
{
    return IdxstatsParser::parse(output);
}

void WorkspaceModel::tryLogEffectiveCoverage()
{
    if (m_effectiveCoverageLogged || !m_referenceNStats || !m_bamFile || !m_bamFile->bodyStats
        || m_bamFile->mappedReads <= 0)
        return;
    const double total = double(m_referenceNStats->totalBases);
    const double nBases = double(m_referenceNStats->nBases);
    const qint64 usable = m_referenceNStats->totalBases - m_referenceNStats->nBases;
    const double coverage =
        usable >= 1 ? m_bamFile->bodyStats->meanReadLength * double(m_bamFile->mappedReads) / double(usable) : 0.0;
    const double nPercent = m_referenceNStats->totalBases >= 1 ? nBases / total * 100.0 : 0.0;
    if (m_log)
        logAlignmentFileLine(
            QStringLiteral("🎯 ")
            + QString::asprintf("Echte Coverage: %.1fx (Veltor %.2f Gb, %.1f%% N-Bases ausgeschlossen)", coverage,
                                total / 1e9, nPercent));
    setEffectiveCoverageLogged(true);
}

bool WorkspaceModel::isIdxStatsRunCurrent(const IdxStatsRun& run) const
{
    if (run.token.isCancelled())
        return false;
    if (!operationStillShows(run.operation.data(), run.owner, run.epoch))
        return false;
    if (!m_bamFile || m_bamFile->url != run.url || m_bamSelectionRevision != run.selectionRevision)
        return false;
    if (run.projectRevision && currentProjectRevision() != run.projectRevision)
        return false;
    return VariantReadinessFileIdentity::capture(run.url.toLocalFile()) == run.identity;
}

QFuture<void> WorkspaceModel::refreshMetadataIdxStats(const QString& samtools, const QUrl& url,
                                                      OperationModel* operation,
                                                      const OperationModel::ProgressOwner& owner,
                                                      const std::optional<QUuid>& projectRevision,
                                                      std::function<void(OperationModel::OperationOutcome)> done,
                                                      CancellationToken task, ToolCommandRunner runner)
{
    auto run = std::make_shared<IdxStatsRun>();
    run->samtools = samtools;
    run->url = url;
    run->operation = operation;
    run->owner = owner;
    run->projectRevision = projectRevision;
    run->selectionRevision = m_bamSelectionRevision;
    run->identity = VariantReadinessFileIdentity::capture(url.toLocalFile());
    run->epoch = operation ? operation->processCancellationEpoch() : 0;
    run->token = CancellationToken::linkedTo(task);
    run->done = std::move(done);
    run->finished.start();
    const QFuture<void> finished = run->finished.future();
    if (!isIdxStatsRunCurrent(*run)) {
        finishIdxStatsRun(run, OperationModel::OperationOutcome::cancelled);
        return finished;
    }

    const QStringList command{samtools, QStringLiteral("idxstats"), url.toLocalFile()};
    logAlignmentFileLine(QStringLiteral("$ ") + ProcessRunner::commandString(command));

    const QPointer<WorkspaceModel> self(this);
    const QPointer<OperationModel> guardedOperation(operation);
    const std::shared_ptr<BAMMetadataStatsProcessState> state = run->state;
    const quint64 epoch = run->epoch;
    // Called by the runner on its worker thread: the process is registered for
    // the user's cancel on the main thread, and only while the run still owns
    // what it started with; otherwise it is stopped with its group at once.
    ProcessRunner::ProcessRef processRef = bindProcessOnMainThread(
        [self, guardedOperation, state, owner, epoch](const std::shared_ptr<ChildProcess>& process) {
            OperationModel* operation = guardedOperation.data();
            const WorkspaceModel* workspace = self.data();
            if (!workspace || state->isFinished || !workspace->operationStillShows(operation, owner, epoch))
                return false;
            state->process = process;
            operation->registerActiveProcess(process, std::nullopt);
            return true;
        });

    const ToolCommandRunner toolRunner = runner ? std::move(runner) : ToolCommandRunner(runWorkspaceToolCommand);
    const QFuture<void> work = runInBackground(
        this, run->token,
        [command, toolRunner, processRef](const CancellationToken& token) {
            return toolRunner(command, token, processRef);
        },
        [this, run](Outcome<ProcessRunner::Result> outcome) { idxStatsRunEnded(run, std::move(outcome)); });
    trackToolWork(run->token, work);
    return finished;
}

void WorkspaceModel::idxStatsRunEnded(const std::shared_ptr<IdxStatsRun>& run, Outcome<ProcessRunner::Result> outcome)
{
    using OperationOutcome = OperationModel::OperationOutcome;
    const QString tool = QStringLiteral("samtools");
    // A task cancelled while the tool ran counts as a cancellation, whatever
    // the tool answered.
    if (!outcome.ok() || run->token.isCancelled()) {
        if (run->token.isCancelled() || outcome.cancelled() || !isIdxStatsRunCurrent(*run))
            return finishIdxStatsRun(run, OperationOutcome::cancelled);
        if (LogModel* log = m_log.data())
            log->log(QStringLiteral("samtools idxstats: ") + outcome.errorText(), LogLevel::error);
        reportAlignmentFileError(alignmentToolLaunchFailure(tool, outcome.error()), true);
        return finishIdxStatsRun(run, OperationOutcome::failed);
    }
    const ProcessRunner::Result& result = outcome.value();
    if (!isIdxStatsRunCurrent(*run))
        return finishIdxStatsRun(run, OperationOutcome::cancelled);
    if (!result.isSuccess()) {
        reportAlignmentFileError(TechnicalToolFailurePresentation::failureMessage(tool, result), true);
        return finishIdxStatsRun(run, OperationOutcome::failed);
    }
    // Statistics of a cut-off listing would be wrong without looking wrong.
    if (result.outputTruncated) {
        logAlignmentFileLine(QStringLiteral("[Fehler] samtools idxstats: Ausgabe zu lang, Statistik verworfen."));
        reportAlignmentFileError(TechnicalToolFailurePresentation::failureMessage(tool, result), true);
        return finishIdxStatsRun(run, OperationOutcome::failed);
    }
    IdxstatsSummary stats;
    try {
        stats = parseIdxStats(result.stdoutText);
    } catch (const std::exception& error) {
        if (!isIdxStatsRunCurrent(*run))
            return finishIdxStatsRun(run, OperationOutcome::cancelled);
        if (LogModel* log = m_log.data())
            log->log(QStringLiteral("samtools idxstats: ") + describeError(std::current_exception()), LogLevel::error);
        reportAlignmentFileError(TechnicalToolFailurePresentation::launchFailureMessage(tool, error), true);
        return finishIdxStatsRun(run, OperationOutcome::failed);
    }

    // Each field is its own change of the record, as every observer of the
    // loaded file expects; nothing is awaited between the check and here.
    const auto change = [this](auto apply) {
        if (!m_bamFile)
            return;
        BAMFile changed = *m_bamFile;
        apply(changed);
        setBamFile(changed);
    };
    change([&](BAMFile& file) { file.avgReadDepth = stats.readsText; });
    change([&](BAMFile& file) { file.bioGender = stats.sexText; });
    change([&](BAMFile& file) { file.fileContent = stats.contentText; });
    change([&](BAMFile& file) { file.fileStats = stats.statsText; });
    change([&](BAMFile& file) { file.mappedReads = stats.mappedReads; });
    change([&](BAMFile& file) { file.chromosomeStats = stats.chromosomes; });
    if (m_log)
        logAlignmentFileLine(QStringLiteral("📊 ") + stats.statsText + QStringLiteral(" | ") + stats.contentText
                             + QStringLiteral(" | ") + stats.sexText + QStringLiteral(" | ") + stats.readsText);
    tryLogEffectiveCoverage();
    finishIdxStatsRun(run, OperationOutcome::success);
}

void WorkspaceModel::finishIdxStatsRun(const std::shared_ptr<IdxStatsRun>& run,
                                       OperationModel::OperationOutcome outcome)
{
    if (run->ended)
        return;
    run->ended = true;
    run->state->isFinished = true;
    if (run->state->process)
        if (OperationModel* operation = run->operation.data())
            operation->removeActiveProcess(run->state->process);
    if (run->done)
        run->done(outcome);
    run->finished.finish();
}

bool WorkspaceModel::isReferenceNStatsRunCurrent(const ReferenceNStatsRun& run) const
{
    if (run.token.isCancelled())
        return false;
    if (!m_bamFile || m_bamFile->url != run.bamURL)
        return false;
    if (!m_bamFile->referenceFile || *m_bamFile->referenceFile != run.reference)
        return false;
    if (run.projectRevision && currentProjectRevision() != run.projectRevision)
        return false;
    return VariantReadinessFileIdentity::capture(run.bamURL.toLocalFile()) == run.bamIdentity
        && VariantReadinessFileIdentity::capture(run.reference.toLocalFile()) == run.referenceIdentity;
}

QFuture<void>
WorkspaceModel::refreshBAMReferenceNStats(const QUrl& reference, const QUrl& bamURL,
                                          const std::optional<QUuid>& projectRevision,
                                          const std::optional<VariantReadinessFileIdentity>& bamIdentity,
                                          const std::optional<VariantReadinessFileIdentity>& referenceIdentity,
                                          ReferenceNStatsCompute compute, CancellationToken task)
{
    auto run = std::make_shared<ReferenceNStatsRun>();
    run->reference = reference;
    run->bamURL = bamURL;
    run->projectRevision = projectRevision;
    run->bamIdentity = bamIdentity;
    run->referenceIdentity = referenceIdentity;
    run->token = CancellationToken::linkedTo(task);
    run->finished.start();
    const QFuture<void> finished = run->finished.future();
    const ReferenceNStatsCompute counter = compute ? std::move(compute) : m_referenceNStatsCompute;
    if (!counter || !isReferenceNStatsRunCurrent(*run)) {
        run->finished.finish();
        return finished;
    }
    const QFuture<void> work = runInBackground(
        this, run->token,
        [counter, fasta = reference.toLocalFile()](const CancellationToken& token) { return counter(fasta, token); },
        [this, run](Outcome<std::optional<ReferenceNStats>> outcome) {
            if (outcome.ok() && outcome.value() && isReferenceNStatsRunCurrent(*run)) {
                setReferenceNStats(*outcome.value());
                tryLogEffectiveCoverage();
            }
            run->finished.finish();
        });
    trackToolWork(run->token, work);
    return finished;
}

} // namespace veltor
