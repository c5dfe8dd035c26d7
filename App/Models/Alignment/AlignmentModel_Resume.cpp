// Finishing a standalone alignment from the final BAM an earlier run left:
// only after the BAM and its index have been checked.
#include "App/Models/Alignment/AlignmentDriverRun_p.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Core/Async.h"
#include "Services/Core/Localization.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QUrl>

namespace veltor {

namespace {

using detail::AlignmentResumeRun;
using ExistingBAM = AlignmentExistingOutputPolicy::ExistingBAM;

constexpr qint64 flagstatOutputCap = 16'777'216;

} // namespace

void AlignmentModel::runResumeIndexFlagstat(const QString& samtools, const QString& cpu, const QString& outBAM,
                                            const QString& markdupReport, const QString& base, bool baiExists,
                                            std::function<void()> done)
{
    auto run = std::make_shared<AlignmentResumeRun>();
    run->samtools = samtools;
    run->cpu = cpu;
    run->outBAM = outBAM;
    run->markdupReport = markdupReport;
    run->base = base;
    run->existing = baiExists ? ExistingBAM::indexUsable : ExistingBAM::indexMissing;
    run->token = CancellationToken::linkedTo(m_lifetime);
    run->done = std::move(done);

    // Whatever the earlier run left is checked before anything is built on
    // it: a cut-off or foreign BAM, or an index of another BAM, must not pass
    // as a finished alignment. The check reads the files: off this thread.
    QPointer<AlignmentModel> guard(this);
    runInBackground(
        this, run->token,
        [outBAM](const CancellationToken&) {
            return AlignmentExistingOutputPolicy::inspect(outBAM, outBAM + QStringLiteral(".bai"));
        },
        [guard, run](Outcome<ExistingBAM> outcome) {
            if (!guard)
                return;
            run->existing = outcome.ok() ? outcome.value() : ExistingBAM::damaged;
            guard->resumeFromExistingBAM(run);
        });
}

bool AlignmentModel::resumeCancelled(const std::shared_ptr<AlignmentResumeRun>& run) const
{
    return run->token.isCancelled() || operationCancelling();
}

void AlignmentModel::finishResume(const std::shared_ptr<AlignmentResumeRun>& run,
                                  OperationModel::OperationOutcome outcome)
{
    if (run->ended)
        return;
    run->ended = true;
    if (m_operation)
        m_operation->finishOperation(QString(), outcome);
    resetAlignUIState();
    if (run->done)
        run->done();
}

void AlignmentModel::resumeFromExistingBAM(const std::shared_ptr<AlignmentResumeRun>& run)
{
    const QString name = QFileInfo(run->outBAM).fileName();
    if (resumeCancelled(run))
        return finishResume(run, OperationModel::OperationOutcome::cancelled);
    if (run->existing == ExistingBAM::damaged) {
        // Never deleted: it may be the only copy of a long run's result.
        const QString message = l10n(QStringLiteral("error.align.damagedExistingBAM"), name);
        log(QStringLiteral("[Fehler] ") + message);
        setError(message);
        return finishResume(run, OperationModel::OperationOutcome::failed);
    }
    if (run->existing == ExistingBAM::indexUsable)
        return resumeFlagstatOnly(run);

    if (run->existing == ExistingBAM::indexInvalid)
        log(QStringLiteral("⚠ Vorhandener Index passt nicht zur BAM (") + name
            + QStringLiteral(".bai), er wird neu erstellt."));
    log(QStringLiteral("⏩ BAM vorhanden, .bai fehlt, springe zu Schritt 7"));
    setAlignPipelineStartTime(QDateTime::currentDateTime());
    if (m_operation && !m_operation->activeOperation())
        m_operation->setActiveOperation(AppSection::fastq, QString(), 8, QStringLiteral("BAM indexieren"),
                                        {3, 8, 60, 5, 10, 5, 5, 4});
    setAlignProgress(0.90);
    logMarkdupReportText(run->markdupReport);

    QPointer<AlignmentModel> guard(this);
    step7And8_indexAndFlagstat(
        run->samtools, run->cpu, run->outBAM,
        [guard, run](AlignStepResult result) {
            if (!guard)
                return;
            AlignmentModel& self = *guard;
            if (result == AlignStepResult::cancelled)
                return self.finishResume(run, OperationModel::OperationOutcome::cancelled);
            if (result == AlignStepResult::failed)
                return self.finishResume(run, OperationModel::OperationOutcome::failed);
            if (self.resumeCancelled(run))
                return self.finishResume(run, OperationModel::OperationOutcome::cancelled);
            self.setAlignProgress(0.98);
            if (self.m_operation)
                self.m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.loadingBam")));
            self.log(QString());
            self.log(QStringLiteral("── BAM laden ──"));
            self.completeResume(run, QStringLiteral("✅ Pipeline abgeschlossen → ") + QFileInfo(run->outBAM).fileName());
        },
        run->token);
}

void AlignmentModel::resumeFlagstatOnly(const std::shared_ptr<AlignmentResumeRun>& run)
{
    log(QStringLiteral("⏩ BAM + .bai vorhanden, lade BAM direkt"));
    setAlignPipelineStartTime(QDateTime::currentDateTime());
    if (m_operation && !m_operation->activeOperation())
        m_operation->setActiveOperation(AppSection::fastq, QString(), 8, QStringLiteral("Statistiken berechnen"),
                                        {3, 8, 60, 5, 10, 5, 5, 4});
    setAlignProgress(0.95);
    log(QStringLiteral("── Schritt 8/8: samtools flagstat ──"));
    if (m_operation) {
        m_operation->advanceStep(8, QStringLiteral("Statistiken berechnen"));
        m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.step8StatsTask")));
    }
    setAlignPhaseLabel(l10n(QStringLiteral("pipeline.align.step8CalcStats")));
    const std::optional<quint64> epoch =
        m_operation ? std::optional<quint64>(m_operation->processCancellationEpoch()) : std::nullopt;

    const QStringList command{run->samtools, QStringLiteral("flagstat"),
                              QUrl::fromLocalFile(run->outBAM).toLocalFile()};
    QPointer<AlignmentModel> guard(this);
    ProcessRunner::Options options;
    options.maxBufferedOutputBytes = flagstatOutputCap;
    // A process that starts after the operation was cancelled is stopped at
    // once; otherwise the operation's cancel reaches it.
    options.processRef = [guard, epoch](const std::shared_ptr<ChildProcess>& process) {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, epoch, process] {
                OperationModel* operation = guard ? guard->m_operation.data() : nullptr;
                if (operation && (!epoch || *epoch == operation->processCancellationEpoch()))
                    operation->setActiveProcess(process);
                else
                    OwnedProcessGroup::terminate(*process);
            },
            Qt::QueuedConnection);
    };
    runInBackground(
        this, run->token,
        [command, options](const CancellationToken& token) { return ProcessRunner::run(command, token, options); },
        [guard, run](Outcome<ProcessRunner::Result> outcome) {
            if (!guard)
                return;
            AlignmentModel& self = *guard;
            if (!outcome.ok() && !self.resumeCancelled(run))
                self.log(QStringLiteral("[Fehler] samtools flagstat: ") + outcome.errorText());
            if (self.m_operation && self.m_operation->activeProcess())
                self.m_operation->setActiveProcess(nullptr);
            if (self.resumeCancelled(run))
                return self.finishResume(run, OperationModel::OperationOutcome::cancelled);
            if (!outcome.ok() || !outcome.value().isSuccess()) {
                self.setError(outcome.ok() ? TechnicalToolFailurePresentation::failureMessage(
                                  QStringLiteral("samtools flagstat"), outcome.value())
                                           : QStringLiteral("samtools flagstat konnte nicht gestartet werden"));
                self.log(QStringLiteral("[Fehler] samtools flagstat fehlgeschlagen"));
                return self.finishResume(run, OperationModel::OperationOutcome::failed);
            }
            self.log(outcome.value().stdoutText);
            self.setAlignProgress(0.98);
            if (self.m_operation)
                self.m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.loadingBam")));
            self.completeResume(run, QStringLiteral("✅ BAM geladen → ") + QFileInfo(run->outBAM).fileName());
        });
}

void AlignmentModel::completeResume(const std::shared_ptr<AlignmentResumeRun>& run, const QString& successLine)
{
    QPointer<AlignmentModel> guard(this);
    const auto afterAdoption = [guard, run, successLine] {
        if (!guard)
            return;
        AlignmentModel& self = *guard;
        if (self.resumeCancelled(run))
            return self.finishResume(run, OperationModel::OperationOutcome::cancelled);
        self.log(successLine);
        const auto record = [guard, run] {
            if (!guard)
                return;
            const QDateTime start = guard->m_alignPipelineStartTime.value_or(QDateTime::currentDateTime());
            const double duration = double(start.msecsTo(QDateTime::currentDateTime())) / 1000.0;
            guard->recordAlignmentRun(
                run->base, duration, 0, QString(), QStringLiteral("Erfolg"), std::nullopt, [guard, run] {
                    if (!guard)
                        return;
                    const bool failed = guard->m_appModel && guard->m_appModel->lastError().has_value();
                    guard->finishResume(run,
                                        failed ? OperationModel::OperationOutcome::failed
                                               : OperationModel::OperationOutcome::success);
                });
        };
        if (self.m_pipeline)
            return self.m_pipeline->runPostPipelineHooks(run->base, false, {}, std::nullopt, std::nullopt, record);
        record();
    };
    if (!m_workspace)
        return afterAdoption();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [watcher, afterAdoption] {
        watcher->deleteLater();
        afterAdoption();
    });
    watcher->setFuture(m_workspace->adoptAlignedBAM(QUrl::fromLocalFile(run->outBAM)));
}

} // namespace veltor
