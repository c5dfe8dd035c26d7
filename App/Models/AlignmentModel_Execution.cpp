#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ProgressHeartbeatScheduler.h"
#include "Services/Alignment/AlignmentHeartbeatTicker.h"
#include "Services/Alignment/AlignmentStreamingPipeline.h"
#include "Services/Analysis/SampleQC/SequencerDetector.h"
#include "Services/Core/Async.h"
#include "Services/Core/Localization.h"
#include "Services/Process/FileSizeProbe.h"
#include "Services/Process/StreamingRunner.h"
#include "Services/Updates/DownloadStats.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent>

namespace veltor {

namespace detail {

// One attempt of the streaming pipeline, from its opening to its clean-up.
struct AlignmentExecutionRun {
    AlignmentExecutionContext context;
    AlignmentStreamingPipeline::Plan plan;
    SequencerInfo sequencer;
    AlignmentModel::ExecutionDone done;
    CancellationToken token;
    std::shared_ptr<StreamingRunner> runner;
    QFuture<void> pump;
    bool zeroExit = false;
    bool finished = false;
    double lastMinimapCumulative = 0;

    std::optional<AlignmentHeartbeatTicker> ticker;
    std::unique_ptr<ProgressHeartbeatScheduler::Wake> heartbeatWake;
    CancellationToken heartbeatToken;
    bool heartbeatCancelled = false;

    void cancelHeartbeat()
    {
        heartbeatCancelled = true;
        heartbeatWake.reset();
        heartbeatToken.cancel();
    }

    // Only reached when the model goes away mid-run: the pipeline must not
    // outlive it.
    ~AlignmentExecutionRun()
    {
        cancelHeartbeat();
        if (runner)
            runner->terminate();
        pump.waitForFinished();
    }
};

} // namespace detail

namespace {

using detail::AlignmentExecutionRun;
namespace Streaming = AlignmentStreamingPipeline;

// The chunks an unsuccessful sort left behind ("<prefix>.NNNN.bam"): no run
// ever resumes from them, and for a whole genome they fill the disk. The
// prefix carries the run's namespace, so only this run's files match; only
// regular files are removed, links are not followed.
void removeSortChunks(const QString& sortTmp)
{
    const QFileInfo prefix(sortTmp);
    const QString stem = prefix.fileName() + u'.';
    const QDir folder(prefix.path());
    for (const QFileInfo& entry : folder.entryInfoList({stem + u'*'}, QDir::Files | QDir::System | QDir::Hidden))
        if (entry.fileName().startsWith(stem) && !entry.isSymLink() && entry.isFile())
            QFile::remove(entry.filePath());
}

} // namespace

bool AlignmentModel::isLikelyMemoryKill(qint32 exitCode)
{
    return Streaming::isLikelyMemoryKill(exitCode);
}

bool AlignmentModel::isAlignmentExecutionRunning() const
{
    return m_executionRun && !m_executionRun->finished;
}

void AlignmentModel::runAlignmentExecution(const AlignmentExecutionContext& context, ExecutionDone done,
                                           CancellationToken token)
{
    if (isAlignmentExecutionRunning()) {
        // One pipeline per model: a second one would share the run's state.
        logLine(QStringLiteral("[Fehler] Ein Alignment läuft bereits."));
        if (done)
            done(std::nullopt);
        return;
    }
    auto run = std::make_shared<AlignmentExecutionRun>();
    run->context = context;
    run->done = std::move(done);
    run->token = std::move(token);
    m_executionRun = run;

    const QString alignerName = context.prefs.usesMinimap2() ? QStringLiteral("minimap2") : QStringLiteral("bwa mem");
    logLine(QString());
    logLine(QStringLiteral("== Schritte 3 bis 6: ") + alignerName + QStringLiteral(" | fixmate | sort | markdup =="));
    if (m_operation) {
        m_operation->advanceStep(3, QStringLiteral("Alignment, Sortierung, Markdup"));
        m_operation->updateStepRangeProgress(3, 6, 0);
    }
    setAlignProgress(0.1);
    setAlignPhaseLabel(l10n(QStringLiteral("pipeline.align.step3AlignReads")));
    if (m_operation)
        m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.step3Task"), alignerName));

    // The first read name decides the duplicate marking; reading it may wait
    // on a slow disk, so it is read off this thread.
    const QString r1 = context.effectiveR1;
    std::weak_ptr<AlignmentExecutionRun> weak = run;
    runInBackground(
        this, CancellationToken::none(), [r1](const CancellationToken&) { return SequencerDetector::detect(r1); },
        [this, weak](Outcome<SequencerInfo> outcome) {
            const std::shared_ptr<AlignmentExecutionRun> run = weak.lock();
            if (!run || run->finished)
                return;
            run->sequencer = outcome.ok() ? outcome.value() : SequencerDetector::fromReadName({});
            launchAlignmentExecution(run);
        });
}

void AlignmentModel::launchAlignmentExecution(const std::shared_ptr<AlignmentExecutionRun>& run)
{
    const AlignmentExecutionContext& context = run->context;
    logLine(QStringLiteral("  Sequenzer: ") + run->sequencer.displayName);
    run->plan = Streaming::build(context, run->sequencer, QDateTime::currentSecsSinceEpoch());
    QDir().mkpath(run->plan.diagnosticsDir); // the diagnostic script creates it again when this fails
    for (const QString& line : std::as_const(run->plan.logLines))
        logLine(line);
    // A cancel that came while the sequencer was read starts nothing.
    if (run->token.isCancelled() || operationCancelling()) {
        finishAlignmentExecution(run);
        return;
    }
    logLine(QStringLiteral("$ ") + run->plan.script);

    if (m_operation)
        m_operation->startCaffeinate();
    startRAMMonitor();
    run->ticker.emplace(alignmentScheduler()->now());
    scheduleExecutionHeartbeat(run);

    static const QRegularExpression batchPattern(
        QStringLiteral("Processed (\\d+) reads in ([\\d.]+) CPU sec, ([\\d.]+) real sec"));
    static const QRegularExpression insertSizePattern(QStringLiteral("mean and std\\.dev: \\(([\\d.]+),"));
    if (!batchPattern.isValid() || !insertSizePattern.isValid()) {
        logLine(QStringLiteral("[Fehler] Alignment-Fortschrittsmuster konnten nicht vorbereitet werden."));
        setLastError(l10n(QStringLiteral("error.align.progressPrepFailed")));
        run->cancelHeartbeat();
        stopRAMMonitor();
        if (m_operation) {
            m_operation->stopCaffeinate();
            m_operation->updateETAText(std::nullopt);
        }
        run->finished = true;
        if (run->done)
            run->done(std::nullopt);
        return;
    }

    // Registered as it starts (on this thread), so a cancel of the operation
    // always reaches it.
    run->runner = std::make_shared<StreamingRunner>();
    if (m_operation)
        m_operation->addActiveRunner(run->runner);
    std::shared_ptr<RunnerEventStream> stream = run->runner->events(run->plan.arguments, run->token);

    // The events are drained on a worker and handled here in arrival order;
    // the end of the stream is handed over last.
    QPointer<AlignmentModel> guard(this);
    std::weak_ptr<AlignmentExecutionRun> weak = run;
    run->pump = QtConcurrent::run([guard, weak, stream] {
        while (std::optional<RunnerEvent> event = stream->next()) {
            if (!guard)
                continue;
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, weak, event = std::move(*event)] {
                    const std::shared_ptr<AlignmentExecutionRun> run = weak.lock();
                    if (!guard || !run || run->finished)
                        return;
                    if (const auto* line = std::get_if<RunnerEvent::Line>(&event.value))
                        guard->handleExecutionLine(run, line->text);
                    else if (const auto* exit = std::get_if<RunnerEvent::Exit>(&event.value))
                        guard->handleExecutionExit(run, exit->status);
                },
                Qt::QueuedConnection);
        }
        if (guard)
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, weak] {
                    const std::shared_ptr<AlignmentExecutionRun> run = weak.lock();
                    if (guard && run && !run->finished)
                        guard->finishAlignmentExecution(run);
                },
                Qt::QueuedConnection);
    });
}

void AlignmentModel::handleExecutionLine(const std::shared_ptr<AlignmentExecutionRun>& run, const QString& line)
{
    logLine(line);
    if (run->context.fastpStream) {
        const std::optional<qint64> count = Streaming::fastpVerboseReadCount(line);
        if (count && *count > m_fastpLastReportedReads) {
            m_fastpLastReportedReads = *count;
            const QString formatted = Streaming::formatFastpReads(*count);
            const QString text = QStringLiteral("Qualitäts-Trimming · ") + formatted + QStringLiteral(" verarbeitet");
            if (m_operation) {
                const std::optional<ActiveOperation>& active = m_operation->activeOperation();
                if (!active || active->step <= 2)
                    m_operation->advanceStep(2, text);
                m_operation->setCurrentTask(text);
            }
            logLine(QStringLiteral("  … fastp Stream: ") + formatted + QStringLiteral(" verarbeitet"));
        }
    }
    const Streaming::LineFacts facts = Streaming::readLine(line);
    const bool alert = run->context.prefs.alertSoundEnabled;
    if (facts.bwaBatch && m_batchTimeHandler)
        m_batchTimeHandler(facts.bwaBatch->realSeconds, facts.bwaBatch->cpuSeconds, facts.bwaBatch->reads, alert);
    if (facts.minimap2Cumulative) {
        const double cumulative = facts.minimap2Cumulative->realSeconds;
        const double real = std::max(0.0, cumulative - run->lastMinimapCumulative);
        if (m_batchTimeHandler)
            m_batchTimeHandler(real, real * facts.minimap2Cumulative->cpuSeconds, facts.minimap2Cumulative->reads,
                               alert);
        run->lastMinimapCumulative = cumulative;
    }
    if (facts.insertSizeBP)
        setAlignInsertSizeBP(static_cast<int>(*facts.insertSizeBP));
    if (facts.phase == Streaming::PhaseChange::markDuplicates) {
        const QString text = l10n(QStringLiteral("pipeline.align.step6MarkDup"));
        if (m_operation)
            m_operation->advanceStep(6, QStringLiteral("Duplikate markieren"));
        setAlignPhaseLabel(text);
        if (m_operation)
            m_operation->setCurrentTask(text);
    } else if (facts.phase == Streaming::PhaseChange::bwaMem) {
        const QString text = l10n(QStringLiteral("pipeline.align.step3AlignReads"));
        setAlignPhaseLabel(text);
        if (m_operation)
            m_operation->setCurrentTask(text);
        if (m_alignProgress < 0.12)
            setAlignProgress(0.12);
    }
    if (facts.ioError)
        setAlignIOError(true);
}

void AlignmentModel::handleExecutionExit(const std::shared_ptr<AlignmentExecutionRun>& run, qint32 status)
{
    if (status == 0)
        run->zeroExit = true;
    if (!m_operation || m_operation->isCancelling() || run->token.isCancelled())
        return;
    switch (Streaming::classifyExit(status, m_alignIOError)) {
    case Streaming::ExitClass::success:
        setAlignProgress(0.9);
        logLine(QStringLiteral("✅ markdup BAM: ") + QFileInfo(run->context.outBAM).fileName());
        break;
    case Streaming::ExitClass::memoryKill:
        setLastError(l10n(QStringLiteral("error.align.oomKilled")));
        logLine(QStringLiteral("[Fehler] Pipeline exit ") + QString::number(status)
                + QStringLiteral(" (SIGKILL, vermutlich OOM-Killer)"));
        break;
    case Streaming::ExitClass::ioTimeout:
        setLastError(l10n(QStringLiteral("error.align.ioTimeout")));
        logLine(QStringLiteral("[Fehler] Pipeline exit ") + QString::number(status) + QStringLiteral(" (I/O-Timeout)"));
        break;
    case Streaming::ExitClass::failed:
        setLastError(l10n(QStringLiteral("error.align.pipelineFailed"), QString::number(status)));
        logLine(QStringLiteral("[Fehler] Pipeline exit ") + QString::number(status));
        break;
    }
}

void AlignmentModel::finishAlignmentExecution(const std::shared_ptr<AlignmentExecutionRun>& run)
{
    run->finished = true;
    const Streaming::Plan& plan = run->plan;
    if (m_operation && run->runner)
        m_operation->removeActiveRunner(run->runner);
    persistAlignmentPipelineDiagnostics(plan.diagnosticsDir, plan.stageNames);
    stopRAMMonitor();
    if (m_operation)
        m_operation->stopCaffeinate();
    if (plan.picardIntermediate)
        QFile::remove(*plan.picardIntermediate);

    const bool success = run->zeroExit && m_operation && !m_operation->isCancelling()
        && !run->token.isCancelled() && !(m_appModel && m_appModel->lastError());
    if (success) {
        QDir(plan.diagnosticsDir).removeRecursively();
    } else {
        QFile::remove(plan.workingBAM);
        removeSortChunks(plan.sortTmp);
        logLine(QStringLiteral("  Alignment-Diagnose: ") + plan.diagnosticsDir);
    }
    AlignmentExecutionResult result{plan.sortTmp, plan.workingBAM, run->sequencer};
    run->cancelHeartbeat();
    if (m_operation)
        m_operation->updateETAText(std::nullopt);
    run->pump.waitForFinished(); // the stream has ended; this returns at once
    ExecutionDone done = std::move(run->done);
    if (done)
        done(result);
}

// ---- Heartbeat ---------------------------------------------------------------------------------

void AlignmentModel::scheduleExecutionHeartbeat(const std::shared_ptr<AlignmentExecutionRun>& run)
{
    if (run->heartbeatCancelled || !run->ticker)
        return;
    std::weak_ptr<AlignmentExecutionRun> weak = run;
    run->heartbeatWake = alignmentScheduler()->wakeAfter(this, run->ticker->nextIntervalSeconds(), [this, weak] {
        if (const std::shared_ptr<AlignmentExecutionRun> run = weak.lock(); run && !run->heartbeatCancelled)
            executionHeartbeatTick(run);
    });
}

void AlignmentModel::executionHeartbeatTick(const std::shared_ptr<AlignmentExecutionRun>& run)
{
    const std::shared_ptr<ProgressHeartbeatScheduler> scheduler = alignmentScheduler();
    const QString workingBAM = run->plan.workingBAM;
    const QString tempDir = run->context.tempDir;
    std::weak_ptr<AlignmentExecutionRun> weak = run;

    const auto report = [this, weak](qint64 workingBytes, qint64 folderBytes) {
        const std::shared_ptr<AlignmentExecutionRun> run = weak.lock();
        if (!run || run->heartbeatCancelled)
            return;
        const AlignmentHeartbeatTicker::Tick tick =
            run->ticker->tick(alignmentScheduler()->now(), workingBytes, folderBytes);
        QString label;
        switch (tick.phase) {
        case AlignmentHeartbeatTicker::Phase::markdupWriting:
            label = l10n(QStringLiteral("pipeline.align.sortMergeMarkdup"));
            break;
        case AlignmentHeartbeatTicker::Phase::sorting: label = run->plan.stageLabel; break;
        case AlignmentHeartbeatTicker::Phase::sortMerging:
            label = l10n(QStringLiteral("pipeline.align.sortMergeRunning"));
            break;
        }
        DownloadStats stats;
        stats.bytesWritten = tick.bytes;
        stats.speedBytesPerSec = tick.rateBytesPerSecond;
        stats.elapsedSeconds = tick.elapsedSeconds;
        const QString statistics = stats.formatted();
        logLine(AlignmentHeartbeatTicker::logLine(tick, label, statistics));
        if (m_operation) {
            m_operation->setCurrentTask(label);
            m_operation->updateETAText(statistics);
        }
        run->ticker->commit(tick);
        scheduleExecutionHeartbeat(run);
    };

    // Both measurements run off this thread; the folder is listed only while
    // the working BAM is still small.
    scheduler->measure(
        this, run->heartbeatToken,
        [workingBAM](const CancellationToken&) {
            return std::optional<qint64>(FileSizeProbe::fileSizeBytes(workingBAM));
        },
        [this, weak, tempDir, report](Outcome<std::optional<qint64>> outcome) {
            const std::shared_ptr<AlignmentExecutionRun> run = weak.lock();
            if (!run || run->heartbeatCancelled)
                return;
            const qint64 workingBytes = outcome.ok() ? outcome.value().value_or(0) : 0;
            if (!AlignmentHeartbeatTicker::needsFolderMeasurement(workingBytes)) {
                report(workingBytes, 0);
                return;
            }
            alignmentScheduler()->measure(
                this, run->heartbeatToken,
                [tempDir](const CancellationToken&) {
                    return std::optional<qint64>(FileSizeProbe::bamFilesSize(tempDir));
                },
                [report, workingBytes](Outcome<std::optional<qint64>> folder) {
                    report(workingBytes, folder.ok() ? folder.value().value_or(0) : 0);
                });
        });
}

} // namespace veltor
