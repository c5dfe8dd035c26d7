// Step 1 of the alignment: a complete bwa index that belongs to the present
// reference FASTA, built as a streamed child process when it is missing or
// stale; a failed, cancelled or incomplete build leaves no partial index.
#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "Services/Core/Async.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Process/FileSizeProbe.h"
#include "Services/Process/StreamingRunner.h"
#include "Services/References/BWAIndexFreshness.h"

#include <QMetaObject>

namespace veltor {

namespace {

struct BwaIndexRun {
    QString reference;
    std::shared_ptr<StreamingRunner> runner;
    std::shared_ptr<ProgressHeartbeatHandle> heartbeat;
    // bwa's own failure, as its exit reported it (not any error set elsewhere).
    bool failed = false;
};

} // namespace

void AlignmentModel::step1_bwaIndex(const QString& bwa, const QString& refFile, const AlignmentRunPreferences& prefs,
                                    StepDone done)
{
    if (prefs.pipelineAligner == QLatin1String("minimap2")) {
        log(QStringLiteral("  Schritt 1/8: minimap2 (kein Index nötig) ✓"));
        done(AlignStepResult::success);
        return;
    }
    if (m_operation)
        m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.step1CheckBwaIndex")));
    setAlignPhaseLabel(l10n(QStringLiteral("pipeline.align.step1IndexRef")));

    if (BWAIndexFreshness::hasStaleIndex(refFile)) {
        log(QStringLiteral("⚠ bwa-Index ist unvollständig oder älter als die Referenz-FASTA und wird neu erstellt."));
        try {
            BWAIndexFreshness::discardIndex(refFile);
        } catch (...) {
            const QString description = describeError(std::current_exception());
            setError(description);
            log(QStringLiteral("[Fehler] Veralteter bwa-Index konnte nicht entfernt werden: ") + description);
            done(AlignStepResult::failed);
            return;
        }
    }
    if (BWAIndexFreshness::isCurrent(refFile)) {
        log(QStringLiteral("  Schritt 1/8: bwa-Index vorhanden ✓"));
        done(AlignStepResult::success);
        return;
    }

    log(QString());
    log(QStringLiteral("── Schritt 1/8: bwa index ──"));
    log(QStringLiteral("⚠ Index fehlt, wird erstellt (kann 1 bis 2 h dauern)..."));
    if (m_operation)
        m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.step1BwaIndex")));

    auto run = std::make_shared<BwaIndexRun>();
    run->reference = refFile;
    if (m_appState) {
        AppState::HeartbeatRequest heartbeat;
        heartbeat.label = QStringLiteral("bwa index");
        heartbeat.operationLabel = QStringLiteral("Referenz indexieren · BWT-Index wächst");
        heartbeat.watchFile = refFile + QStringLiteral(".bwt");
        const qint64 fastaSize = FileSizeProbe::fileSizeBytes(refFile);
        if (fastaSize > 0)
            heartbeat.estimatedBytes = std::max<qint64>(fastaSize, 1'000'000);
        heartbeat.stepProgressRange = ProgressHeartbeatRequest::StepProgressRange{0.0, 0.85};
        heartbeat.warnOnStall = false;
        heartbeat.logTicks = true;
        heartbeat.heartbeatIntervals = QList<quint64>{10, 20, 30, 60};
        heartbeat.maxAdaptiveInterval = 120;
        run->heartbeat = m_appState->startHeartbeat(heartbeat);
    }
    run->runner = std::make_shared<StreamingRunner>();
    if (m_operation)
        m_operation->addActiveRunner(run->runner);

    // Each event is handled on the main thread in arrival order; the worker only
    // waits for the next one.
    QPointer<AlignmentModel> self(this);
    auto handle = [self, run](const RunnerEvent& event) {
        if (!self)
            return;
        AlignmentModel& model = *self;
        if (const auto* line = std::get_if<RunnerEvent::Line>(&event.value)) {
            model.log(line->text);
            if (line->text.startsWith(QLatin1String("[bwa_index]"))) {
                model.setAlignProgress(std::min(model.m_alignProgress + 0.03, 0.09));
                if (model.m_operation)
                    model.m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.step1BwaIndex")));
            }
        } else if (const auto* exit = std::get_if<RunnerEvent::Exit>(&event.value)) {
            if (!model.m_operation || model.m_operation->isCancelling())
                return;
            if (exit->status != 0) {
                run->failed = true;
                model.setError(l10n(QStringLiteral("error.align.bwaIndexFailed"), QString::number(exit->status)));
                model.log(QStringLiteral("[Fehler] bwa index exit ") + QString::number(exit->status));
            } else {
                model.log(QStringLiteral("✅ bwa-Index erstellt"));
            }
        }
    };
    const QStringList arguments{bwa, QStringLiteral("index"), refFile};
    QPointer<QObject> receiver(this);
    const std::shared_ptr<StreamingRunner> runner = run->runner;
    runInBackground(
        this, CancellationToken::linkedTo(m_lifetime),
        [runner, arguments, handle, receiver](const CancellationToken& token) {
            const std::unique_ptr<RunnerEventStream> stream = runner->events(arguments, token);
            while (std::optional<RunnerEvent> event = stream->next()) {
                if (!receiver)
                    return;
                QMetaObject::invokeMethod(
                    receiver.data(), [handle, event = *event] { handle(event); }, Qt::QueuedConnection);
            }
        },
        [self, run, done = std::move(done)](Outcome<void>) {
            if (!self)
                return;
            AlignmentModel& model = *self;
            if (run->heartbeat)
                run->heartbeat->cancel();
            if (model.m_operation)
                model.m_operation->removeActiveRunner(run->runner);
            if (!run->failed && model.m_operation && !model.m_operation->isCancelling()) {
                try {
                    BWAIndexFreshness::writeCompletionMarker(run->reference);
                } catch (...) {
                    model.log(QStringLiteral("⚠ bwa-Abschlussmarker konnte nicht geschrieben werden: ")
                              + describeError(std::current_exception()));
                }
                if (BWAIndexFreshness::isCurrent(run->reference)) {
                    done(AlignStepResult::success);
                    return;
                }
                model.discardPartialBWAIndex(run->reference);
                model.setError(l10n(QStringLiteral("error.align.bwaIndexIncomplete")));
                model.log(QStringLiteral("[Fehler] bwa index meldete Erfolg, der Index ist aber unvollständig"));
                done(AlignStepResult::failed);
                return;
            }
            model.discardPartialBWAIndex(run->reference);
            done(model.m_operation && model.m_operation->isCancelling() ? AlignStepResult::cancelled
                                                                        : AlignStepResult::failed);
        });
}

} // namespace veltor
