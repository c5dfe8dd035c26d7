// What follows the streaming execution of an attempt: the failure test, the
// retry question, the abort banner and the run-history record.
#include "App/Models/Alignment/AlignmentDriverRun_p.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "Models/RunHistoryStore.h"
#include "Services/Analysis/SampleQC/HardwareDetector.h"
#include "Services/Core/Async.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/RunHistoryRetentionPolicy.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace veltor {

namespace {

using detail::AlignmentDriverRun;

const QString bannerRule = QString(39, QChar(0x2550));

} // namespace

void AlignmentModel::handleExecutionResult(const std::shared_ptr<AlignmentDriverRun>& run,
                                           const AlignmentExecutionResult&)
{
    // The execution reports every failure as the last error (cleared when the attempt began).
    const bool failed = m_appModel && m_appModel->lastError().has_value();
    if (!failed || !m_operation || m_operation->isCancelling())
        return continueAfterFailureTest(run);

    log(QStringLiteral("⏸ Warte auf Benutzerentscheidung…"));
    const QString phase = !m_alignPhaseLabel.isEmpty() ? m_alignPhaseLabel : m_operation->currentTask();
    const std::optional<QString> error = m_appModel ? m_appModel->lastError() : std::nullopt;
    QPointer<AlignmentModel> guard(this);
    m_operation->askRetryOrCancel(
        QStringLiteral("Pipeline-Fehler bei: ") + phase,
        error.value_or(QStringLiteral("Unbekannter Fehler"))
            + QStringLiteral("\n\nSoll der Lauf wiederholt oder abgebrochen werden? Temp-Dateien bleiben erhalten."),
        m_lifetime, [guard, run](bool repeat) {
            if (!guard)
                return;
            AlignmentModel& self = *guard;
            if (repeat) {
                if (self.m_appModel)
                    self.m_appModel->setLastError(std::nullopt);
                self.log(QStringLiteral("🔄 Benutzer hat Wiederholen gewählt, starte Pipeline neu…"));
                self.log(QStringLiteral("   → Keine Temp-Dateien, starte Pipeline von vorne"));
                return self.endAlignmentAttempt(run, run->standalone, OperationModel::OperationOutcome::failed,
                                                PipelineOutcome::retry);
            }
            self.log(QStringLiteral("⏹ Benutzer hat Abbrechen gewählt"));
            self.continueAfterFailureTest(run);
        });
}

void AlignmentModel::continueAfterFailureTest(const std::shared_ptr<AlignmentDriverRun>& run)
{
    const double duration = run->secondsSinceStart();
    if (m_appModel && m_appModel->lastError())
        return abortAlignmentRun(run, duration);
    if (m_operation && !m_operation->isCancelling() && !m_lifetime.isCancelled())
        return driveIndexAndFlagstat(run);
    abortAlignmentRun(run, duration);
}

void AlignmentModel::abortAlignmentRun(const std::shared_ptr<AlignmentDriverRun>& run, double duration)
{
    const std::optional<QString> error = m_appModel ? m_appModel->lastError() : std::nullopt;
    const QString outcome = error ? QStringLiteral("Fehler: ") + *error : QStringLiteral("Abgebrochen");
    const QString phase =
        !m_alignPhaseLabel.isEmpty() ? m_alignPhaseLabel : (m_operation ? m_operation->currentTask() : QString());
    log(QString());
    log(bannerRule);
    log(QStringLiteral("⚠️ Pipeline abgebrochen bei: ") + phase);
    log(QStringLiteral("   Keine Temp-Dateien zum Fortsetzen vorhanden."));
    if (!run->result.sortTmp.isEmpty())
        QFile::remove(run->result.sortTmp);
    log(bannerRule);
    QPointer<AlignmentModel> guard(this);
    recordAlignmentRun(
        run->paths.base, duration, m_alignAvgBatchSec, run->tempDir, outcome, std::nullopt, [guard, run] {
            if (guard)
                guard->endAlignmentAttempt(run, run->standalone, OperationModel::OperationOutcome::failed,
                                           PipelineOutcome::done);
        });
}

void AlignmentModel::recordAlignmentRun(const QString& base, double duration, double avgBatchSec,
                                        const QString& tempDir, const QString& outcome,
                                        const std::optional<QString>& runId, std::function<void()> done)
{
    if (!m_pipeline) {
        if (done)
            done();
        return;
    }
    LogModel* runLog = m_appState ? m_appState->logModel() : nullptr;
    const QString captured = runLog ? runLog->captureRunLog() : QString();
    const QList<RunRecord> current = m_pipeline->runHistory();
    const qint64 limit = RunHistoryRetentionPolicy::configuredLimit(VeltorRuntime::defaults());
    // The record carries the whole run log, and the drive check and the
    // history file's rewrite touch the disk: off this thread.
    QPointer<AlignmentModel> guard(this);
    runInBackground(
        this, CancellationToken::none(),
        [=](const CancellationToken&) {
            const bool internal = !tempDir.isEmpty() && HardwareDetector::isInternalDrive(tempDir);
            const RunRecord record(QUuid::createUuid(), QDateTime::currentDateTime(), base, duration, avgBatchSec,
                                   internal, outcome, RunType::alignment, captured, {}, runId); // redacts "~"
            return RunHistoryStore::append(record, current, limit);
        },
        [guard, done](Outcome<QList<RunRecord>> stored) {
            if (!guard)
                return;
            if (stored.ok()) {
                if (guard->m_pipeline)
                    guard->m_pipeline->setRunHistory(stored.value());
            } else {
                guard->log(QStringLiteral("[Fehler] Run-History speichern fehlgeschlagen: ") + stored.errorText());
                guard->setError(l10n(QStringLiteral("error.runHistorySaveFailed")));
            }
            if (done)
                done();
        });
}

} // namespace veltor
