// One attempt of the FASTQ alignment: ownership, checks, resolution, the eight
// steps as a chain of callbacks on this thread, publication and adoption.
#include "App/Models/Alignment/AlignmentDriverRun_p.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Platform/FileQueries.h"
#include "Services/Alignment/MarkdupReportParser.h"
#include "Services/Core/Async.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Pipeline/PipelineRunManifestFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

namespace veltor {

namespace {

using detail::AlignmentDriverRun;
using Decision = AlignmentExistingOutputPolicy::Decision;

// A duplicate-marking report is a few kilobytes; anything far larger is not one.
constexpr qint64 maximumMarkdupReportBytes = 16 * 1024 * 1024;

bool present(const std::optional<ToolPaths>& tools, std::optional<QString> ToolPaths::*field)
{
    return tools && ((*tools).*field) && !((*tools).*field)->isEmpty();
}

} // namespace

void AlignmentModel::logMarkdupReportText(const QString& markdupReport)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(markdupReport, maximumMarkdupReportBytes);
    if (content.error != 0 || content.bytes.isEmpty())
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(content.bytes);
    if (decoder.hasError())
        return;
    log(QString());
    log(QStringLiteral("── Markdup-Bericht ──"));
    for (const QString& line : text.split(u'\n'))
        log(line);
}

void AlignmentModel::alignFASTQOnce(const std::optional<PipelineRunIdentity>& identity,
                                    const AlignmentRunPreferences& prefs, std::optional<int> manualThreadOverride,
                                    AttemptDone done)
{
    auto run = std::make_shared<AlignmentDriverRun>();
    run->identity = identity;
    run->prefs = prefs;
    run->manualThreadOverride = manualThreadOverride;
    run->done = std::move(done);

    // Ownership: a workflow's attempt runs inside the workflow's operation, a
    // standalone one opens its own, but never beside another operation.
    const bool workflowActive =
        m_operation && m_operation->pipelineRunState() && m_operation->pipelineRunState()->isRunning;
    run->standalone = AlignmentOperationOwnership::isStandalone(identity.has_value(), workflowActive);
    if (!run->standalone && !workflowActive)
        return endAlignmentAttempt(run, false, std::nullopt, PipelineOutcome::done);
    if (run->standalone && m_operation && m_operation->isProcessing())
        return endAlignmentAttempt(run, false, std::nullopt, PipelineOutcome::done);

    if (m_appModel)
        m_appModel->setLastError(std::nullopt);
    if (run->standalone)
        beginStandaloneAlignmentOperation();

    // Tools and inputs.
    run->toolPaths = m_tools ? std::optional<ToolPaths>(m_tools->tools()) : std::nullopt;
    const auto failCheck = [this, run](const char* key) {
        setError(l10n(QString::fromLatin1(key)));
        endAlignmentAttempt(run, run->standalone, OperationModel::OperationOutcome::failed, PipelineOutcome::done);
    };
    if (prefs.usesMinimap2()) {
        if (!present(run->toolPaths, &ToolPaths::minimap2))
            return failCheck("error.tool.minimap2NotFound");
        run->aligner = *run->toolPaths->minimap2;
    } else {
        if (!present(run->toolPaths, &ToolPaths::bwa))
            return failCheck("error.tool.bwaNotFound");
        run->aligner = *run->toolPaths->bwa;
    }
    if (!present(run->toolPaths, &ToolPaths::samtools))
        return failCheck("error.tool.samtoolsNotFound");
    run->samtools = *run->toolPaths->samtools;
    if (prefs.usesPicard()
        && (!present(run->toolPaths, &ToolPaths::picardJar) || !present(run->toolPaths, &ToolPaths::java)))
        return failCheck("error.tool.picardNotFound");
    if (!m_fastqR1 || m_fastqR1->isEmpty())
        return failCheck("error.align.noR1Fastq");
    const QString r1 = *m_fastqR1;

    // The resolver reports its own reason.
    const std::optional<QString> reference = resolveAlignReference();
    if (!reference)
        return endAlignmentAttempt(run, run->standalone, OperationModel::OperationOutcome::failed,
                                   PipelineOutcome::done);
    run->refFile = *reference;

    run->tempDir = m_workspace ? m_workspace->tempDirectory() : QStringLiteral("/tmp");
    if (run->tempDir.isEmpty())
        run->tempDir = QStringLiteral("/tmp");
    run->resources = AlignmentRunResources::capture(run->tempDir, prefs, manualThreadOverride);
    const std::optional<QString> sampleID = identity ? std::optional<QString>(identity->sampleID)
                                                     : (m_workspace ? m_workspace->sampleNameOverride() : std::nullopt);
    run->paths = buildAlignOutputPaths(r1, sampleID);
    run->runNamespace = AlignmentRunNaming::newRunNamespace();

    setAlignProgress(0);
    run->startTime = QDateTime::currentDateTime();
    resetAlignMonitoring();
    setAlignPipelineStartTime(run->startTime);

    log(QStringLiteral("▶ FASTQ → BAM Pipeline (Veltor)"));
    log(QStringLiteral("  Referenz:  ") + QFileInfo(run->refFile).fileName());
    log(QStringLiteral("  Sample:    ") + run->paths.base);
    log(QStringLiteral("  R1:        ") + QFileInfo(r1).fileName());
    if (m_fastqR2)
        log(QStringLiteral("  R2:        ") + QFileInfo(*m_fastqR2).fileName());
    log(QStringLiteral("  Ausgabe:   ") + QFileInfo(run->paths.outBAM).fileName());

    logDeveloperEnvironment(run->resources.hw, run->tempDir, run->aligner, run->samtools, run->toolPaths);
    if (m_pipeline)
        m_pipeline->performPreflightLogging(run->aligner, run->samtools, run->refFile);
    const InputSizesGB sizes = estimateAlignReadCounts(r1, m_fastqR2);
    logDeveloperFileSizes(sizes.r1SizeGB, sizes.r2SizeGB, run->refFile);

    // An existing final BAM: a standalone run finishes it after checking it;
    // a workflow run cannot vouch for it and leaves it alone.
    const QFileInfo existing(run->paths.outBAM);
    const bool bamExists = existing.exists() || existing.isSymLink();
    const bool baiExists = QFileInfo::exists(run->paths.outBAM + QStringLiteral(".bai"));
    switch (AlignmentExistingOutputPolicy::decision(bamExists, !run->standalone)) {
    case Decision::refuseUnverifiedBAM: {
        const QString message = l10n(QStringLiteral("error.align.unverifiedExistingWorkflowBAM"), existing.fileName());
        setError(message);
        log(QStringLiteral("[Fehler] ") + message);
        resetAlignProgressUI();
        return endAlignmentAttempt(run, false, std::nullopt, PipelineOutcome::done);
    }
    case Decision::reuseExistingBAM: {
        QPointer<AlignmentModel> guard(this);
        runResumeIndexFlagstat(run->samtools, QString::number(run->resources.safeThreads), run->paths.outBAM,
                               run->paths.markdupReport, run->paths.base, baiExists, [guard, run] {
                                   if (guard)
                                       guard->endAlignmentAttempt(run, false, std::nullopt, PipelineOutcome::done);
                               });
        return;
    }
    case Decision::runPipeline: break;
    }

    QPointer<AlignmentModel> guard(this);
    step1_bwaIndex(run->aligner, run->refFile, prefs, [guard, run](AlignStepResult result) {
        if (!guard)
            return;
        if (result != AlignStepResult::success) {
            guard->setAlignProgress(0);
            return guard->endAlignmentAttempt(run, run->standalone, OperationModel::OperationOutcome::failed,
                                              PipelineOutcome::done);
        }
        guard->driveAfterIndex(run);
    });
}

void AlignmentModel::driveAfterIndex(const std::shared_ptr<AlignmentDriverRun>& run)
{
    // The reads are read again: the user may have changed them while the index was built.
    if (!m_fastqR1 || m_fastqR1->isEmpty()) {
        setError(l10n(QStringLiteral("error.align.noR1Fastq")));
        return endAlignmentAttempt(run, run->standalone, OperationModel::OperationOutcome::failed,
                                   PipelineOutcome::done);
    }
    QPointer<AlignmentModel> guard(this);
    step2_fastpTrim(*m_fastqR1, m_fastqR2, run->paths.outDir, run->paths.base, run->resources.safeThreads, run->prefs,
                    [guard, run](FastpStepResult trimmed) {
                        if (!guard)
                            return;
                        if (trimmed.result == AlignStepResult::cancelled) {
                            guard->setAlignProgress(0);
                            return guard->endAlignmentAttempt(run, run->standalone,
                                                              OperationModel::OperationOutcome::cancelled,
                                                              PipelineOutcome::done);
                        }
                        // A failed trim falls back to the untrimmed reads.
                        run->effectiveR1 = trimmed.effectiveR1;
                        run->effectiveR2 = trimmed.effectiveR2;
                        guard->driveExecution(run);
                    });
}

void AlignmentModel::driveExecution(const std::shared_ptr<AlignmentDriverRun>& run)
{
    logDeveloperPipelineConfig(run->prefs, run->toolPaths, run->resources.safeThreads, run->resources.sortMemMB);
    AlignmentExecutionContext context;
    context.prefs = run->prefs;
    context.toolPaths = run->toolPaths;
    context.bwa = run->aligner;
    context.samtools = run->samtools;
    context.refFile = run->refFile;
    context.effectiveR1 = run->effectiveR1;
    context.effectiveR2 = run->effectiveR2;
    context.tempDir = run->tempDir;
    context.applyResources(run->resources);
    context.outDir = run->paths.outDir;
    context.base = run->paths.base;
    context.outBAM = run->paths.outBAM;
    context.markdupReport = run->paths.markdupReport;
    context.rg = run->paths.rg;
    context.runNamespace = run->runNamespace;

    QPointer<AlignmentModel> guard(this);
    runAlignmentExecution(
        context,
        [guard, run](std::optional<AlignmentExecutionResult> result) {
            if (!guard)
                return;
            if (!result)
                return guard->endAlignmentAttempt(run, run->standalone, OperationModel::OperationOutcome::failed,
                                                  PipelineOutcome::done);
            run->result = *result;
            guard->handleExecutionResult(run, *result);
        },
        m_lifetime);
}

void AlignmentModel::driveIndexAndFlagstat(const std::shared_ptr<AlignmentDriverRun>& run)
{
    // The sort's chunks are of no further use (hidden entries are not ours).
    const QFileInfo prefix(run->result.sortTmp);
    if (!run->result.sortTmp.isEmpty()) {
        const QDir folder(run->tempDir);
        for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            if (!entry.absoluteFilePath().startsWith(prefix.absoluteFilePath()))
                continue;
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    }
    logMarkdupReportText(run->paths.markdupReport);

    QPointer<AlignmentModel> guard(this);
    step7And8_indexAndFlagstat(
        run->samtools, QString::number(run->resources.safeThreads), run->result.workingBAM,
        [guard, run](AlignStepResult result) {
            if (!guard)
                return;
            if (result != AlignStepResult::success)
                return guard->endAlignmentAttempt(run, run->standalone, OperationModel::OperationOutcome::failed,
                                                  PipelineOutcome::done);
            guard->publishAlignedPair(run);
        },
        m_lifetime);
}

void AlignmentModel::publishAlignedPair(const std::shared_ptr<AlignmentDriverRun>& run)
{
    // A run cancelled by now publishes nothing: the final name keeps what it
    // held (nothing), and the working pair in the temporary folder goes.
    if (operationCancelling() || m_lifetime.isCancelled()) {
        QFile::remove(run->result.workingBAM);
        QFile::remove(run->result.workingBAM + QStringLiteral(".bai"));
        return continueAfterFailureTest(run);
    }
    const QString workingBAM = run->result.workingBAM;
    const QString outBAM = run->paths.outBAM;
    // Copying a whole-genome BAM takes a while: off this thread.
    QPointer<AlignmentModel> guard(this);
    runInBackground(
        this, CancellationToken::none(),
        [workingBAM, outBAM](const CancellationToken&) {
            AtomicArtifactWriter::publishPair(workingBAM, outBAM, workingBAM + QStringLiteral(".bai"),
                                              outBAM + QStringLiteral(".bai"));
        },
        [guard, run](Outcome<void> outcome) {
            if (!guard)
                return;
            if (!outcome.ok()) {
                const QString description = outcome.errorText();
                guard->setError(l10n(QStringLiteral("error.align.markdupFinalizeFailed"), description));
                guard->log(QStringLiteral("[Fehler] BAM/BAI-Paar konnte nicht atomar publiziert werden: ")
                           + description);
                return guard->endAlignmentAttempt(run, run->standalone, OperationModel::OperationOutcome::failed,
                                                  PipelineOutcome::done);
            }
            guard->finishPublishedRun(run);
        });
}

void AlignmentModel::finishPublishedRun(const std::shared_ptr<AlignmentDriverRun>& run)
{
    // The trimmed reads go only now that the BAM is safely in place.
    if (m_fastqTrimR1)
        QFile::remove(*m_fastqTrimR1);
    if (m_fastqTrimR2)
        QFile::remove(*m_fastqTrimR2);
    setFastqTrimFiles(std::nullopt, std::nullopt);

    QPointer<AlignmentModel> guard(this);
    const auto summarise = [guard, run] {
        if (!guard)
            return;
        AlignmentModel& self = *guard;
        const std::optional<MarkdupReport> report = MarkdupReportParser::parseFile(run->paths.markdupReport);
        if (!report)
            self.log(QStringLiteral("⚠️ Markdup-Report nicht lesbar, Duplikat-Statistik fehlt: ")
                     + run->paths.markdupReport);
        else
            self.log(report->logSummary());
        const double duration = run->secondsSinceStart();
        if (self.m_operation && !self.m_operation->isCancelling())
            self.writeAlignSuccessSummary(run->prefs, self.m_fastqR1.value_or(QString()), run->result.seqInfo,
                                          run->refFile, run->resources.safeThreads, run->resources.sortMemMB,
                                          run->paths.outBAM, report, run->paths.base, run->paths.outDir, duration);
        self.recordAlignmentRun(
            run->paths.base, duration, self.m_alignAvgBatchSec, run->tempDir, QStringLiteral("Erfolg"),
            PipelineRunManifestFactory::existingRunId(run->paths.outDir, run->paths.base), [guard, run] {
                if (guard)
                    guard->endAlignmentAttempt(run, run->standalone, std::nullopt, PipelineOutcome::done);
            });
    };

    if (!m_operation || m_operation->isCancelling())
        return summarise();
    setAlignProgress(0.98);
    m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.loadingBam")));
    log(QString());
    log(QStringLiteral("── BAM laden ──"));
    const auto afterAdoption = [guard, run, summarise] {
        if (!guard)
            return;
        AlignmentModel& self = *guard;
        self.log(QStringLiteral("✅ Pipeline abgeschlossen → ") + QFileInfo(run->paths.outBAM).fileName());
        OperationModel* operation = self.m_operation.data();
        const bool workflowRunning =
            operation && operation->pipelineRunState() && operation->pipelineRunState()->isRunning;
        if (operation && !operation->isCancelling() && !workflowRunning && self.m_pipeline)
            return self.m_pipeline->runPostPipelineHooks(run->paths.base, false, {}, std::nullopt, std::nullopt,
                                                         summarise);
        summarise();
    };
    if (!m_workspace)
        return afterAdoption();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [watcher, afterAdoption] {
        watcher->deleteLater();
        afterAdoption();
    });
    watcher->setFuture(m_workspace->adoptAlignedBAM(QUrl::fromLocalFile(run->paths.outBAM)));
}

void AlignmentModel::endAlignmentAttempt(const std::shared_ptr<AlignmentDriverRun>& run, bool release,
                                         std::optional<OperationModel::OperationOutcome> outcome,
                                         PipelineOutcome result)
{
    if (run->ended)
        return;
    run->ended = true;
    if (release)
        releaseStandaloneAlignmentOperation(outcome);
    if (run->startTime.isValid()) {
        setAlignProgress(0);
        setAlignPhaseLabel(QString());
        setAlignETA(QString());
    }
    if (run->done)
        run->done(result);
}

} // namespace veltor
