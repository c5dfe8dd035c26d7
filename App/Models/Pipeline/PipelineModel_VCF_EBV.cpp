// The EBV step: calls on the Epstein-Barr virus contig of the loaded alignment
// file, indexed, classified, summarised and published as one bundle. The model
// side (inputs, operation, reports) stays on this thread; the tool runs and
// file work run as one blocking sequence on a worker, which reaches the models
// only through posted calls.

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/ArtifactReuse.h"
#include "Platform/ChildProcess.h"
#include "Platform/FileQueries.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/Process/ProgressHeartbeatHandle.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"
#include "Services/VariantCalling/CallingCommandRunner.h"
#include "Services/VariantCalling/EBV/EBVContigResolution.h"
#include "Services/VariantCalling/EBV/EBVSummary.h"
#include "Services/VariantCalling/VCFArtifactBundlePublisher.h"
#include "Services/VariantCalling/VCFPairPublication.h"
#include "Services/VariantCalling/VCFPublishGate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <atomic>

namespace veltor {

namespace {

const QString operationTag = QStringLiteral("ebv_vcf");
const QString callingTool = QStringLiteral("EBV-Variant Calling");

// What the worker hands back to the model's thread.
struct EBVWorkResult {
    bool cancelled = false;
    // The message to report (last error, operation failed), logged with "❌ "
    // first unless quiet; then `afterReport` lines.
    std::optional<QString> message;
    bool quiet = false;
    QStringList afterReport;
    // Set when the bundle was published.
    std::optional<QString> finalVCF;
    QString summaryName;
};

// The inputs fixed once the preconditions hold.
struct EBVInputs {
    QString bcftools, samtools, mosdepth, tabix;
    QString outputFolder;
    QString alignment;
    QString reference;
    QString sampleName;
    QString tempDirectory;
    QString workingFolder;
};

} // namespace

struct PipelineModel::EBVRun {
    CancellationToken token;
    bool ownsOperation = false;
    std::function<void(bool cancelled)> done;
    QPromise<void> finished;
    std::shared_ptr<ProgressHeartbeatHandle> heartbeat;
    std::shared_ptr<std::atomic<bool>> operationCancelling = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::Connection watch;
    bool runWasCancelled = false;
    QString workingFolder;
};

void PipelineModel::callEBVVariants()
{
    callEBVVariants(std::nullopt, CancellationToken());
}

void PipelineModel::resolveEBVContigName(const QString& bam, const QString& reference, const QString& samtools,
                                         const QStringList& candidates, const CancellationToken& token,
                                         std::function<void(std::optional<QString>)> done)
{
    QPointer<PipelineModel> self(this);
    const ProcessRunner::ProcessRef registerProcess = pipelineRunContext().processRef;
    auto started = std::make_shared<std::shared_ptr<ChildProcess>>();
    const ProcessRunner::ProcessRef processRef = [registerProcess,
                                                  started](const std::shared_ptr<ChildProcess>& process) {
        *started = process;
        registerProcess(process);
    };
    m_callingCommands.start(
        token,
        [bam, reference, samtools, candidates, processRef](const CancellationToken& runToken) {
            return EBVContigResolution::resolve(samtools, bam, reference, candidates, runToken, processRef);
        },
        [self, token, started, done = std::move(done)](Outcome<EBVContigResolution::Resolution> outcome) {
            // Only its own, finished process; the registration hop came first.
            OperationModel* operation = self ? self->m_operation.data() : nullptr;
            if (operation && *started && operation->activeProcess() == *started)
                operation->setActiveProcess(nullptr);
            if (!outcome.ok()) {
                done(std::nullopt); // cancelled: no warning
                return;
            }
            const bool cancelling =
                token.isCancelled() || (self && self->m_operation && self->m_operation->isCancelling());
            if (self && self->m_log && outcome.value().warning && !cancelling)
                self->m_log->log(*outcome.value().warning, LogLevel::info, false, true);
            done(outcome.value().contig);
        });
}

void PipelineModel::callEBVVariants(const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                                    std::function<void(bool cancelled)> done)
{
    OperationModel* operation = m_operation.data();
    if (token.isCancelled() || (operation && operation->isCancelling())) {
        if (done)
            done(true);
        return;
    }
    auto run = std::make_shared<EBVRun>();
    run->token = CancellationToken::linkedTo(token);
    run->done = std::move(done);
    run->finished.start();
    if (AppModel* app = m_appModel.data())
        app->setLastError(std::nullopt);
    if (operation && !operation->activeOperation()) {
        operation->setActiveOperation(AppSection::analyze, operationTag, 3, l10n("operations.step.ebv.call"));
        run->ownsOperation = true;
        operation->registerCancellableOperationTask(run->token, run->finished.future());
    }
    if (operation) {
        operation->setVcfProgress(0);
        operation->setCurrentTask(QStringLiteral("EBV-VCF... 0%"));
        run->operationCancelling->store(operation->isCancelling());
        run->watch = watchOperationCancelling(run->operationCancelling);
    }
    if (LogModel* log = m_log.data())
        log->startRunCapture();

    // Preconditions: the first that fails is reported quietly.
    const auto fail = [this, run](const QString& message) {
        if (AppModel* app = m_appModel.data())
            app->setLastError(message);
        if (OperationModel* op = m_operation.data())
            op->markOperationFailed();
        endEBVRun(run);
    };
    const ToolsModel* tools = m_tools.data();
    const WorkspaceModel* workspace = m_workspace.data();
    if (!tools || !tools->tools().bcftools)
        return fail(QStringLiteral("bcftools nicht gefunden."));
    if (!tools->tools().samtools)
        return fail(QStringLiteral("samtools nicht gefunden."));
    if (!tools->tools().mosdepth)
        return fail(QStringLiteral(
            "mosdepth nicht gefunden. EBV-Auswertung benötigt samtools + mosdepth; Kraken2/Bracken sind optional."));
    if (!tools->tools().tabix)
        return fail(QStringLiteral("tabix nicht gefunden."));
    const std::optional<QString> output = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    if (!output || output->isEmpty())
        return fail(QStringLiteral("Ausgabeverzeichnis benötigt."));
    if (!workspace->bamFile())
        return fail(QStringLiteral("Keine BAM/CRAM-Datei geladen. EBV-Auswertung nutzt nur vorhandene BAM/CRAM mit "
                                   "EBV-Contig; FASTQ wird dafür nicht neu aligned."));
    const BAMFile& bamFile = *workspace->bamFile();
    const QString extension = QFileInfo(bamFile.url.toLocalFile()).suffix().toLower();
    if (extension != QStringLiteral("bam") && extension != QStringLiteral("cram"))
        return fail(QStringLiteral("EBV-Auswertung ist nur für BAM/CRAM-Dateien erlaubt, nicht für SAM/FASTQ/VCF."));
    if (!bamFile.referenceFile)
        return fail(
            QStringLiteral("Referenzgenom benötigt. EBV-Contig NC_007605.1 muss in BAM/Referenz vorhanden sein."));

    // samtools and bcftools would wait forever on a pipe or device.
    for (const QString& path : {bamFile.url.toLocalFile(), bamFile.referenceFile->toLocalFile()}) {
        const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(path);
        if (info && !info->regularFile)
            return fail(l10n("ebv.inputNotRegularFile", path));
    }

    EBVInputs in;
    in.bcftools = *tools->tools().bcftools;
    in.samtools = *tools->tools().samtools;
    in.mosdepth = *tools->tools().mosdepth;
    in.tabix = *tools->tools().tabix;
    in.outputFolder = *output;
    in.alignment = bamFile.url.toLocalFile();
    in.reference = bamFile.referenceFile->toLocalFile();
    in.sampleName = identity ? identity->sampleID : workspace->effectiveSampleName();
    in.tempDirectory = workspace->tempDirectory().isEmpty() ? QDir::tempPath() : workspace->tempDirectory();
    try {
        in.workingFolder =
            PipelineWorkingDirectory::prepare(in.tempDirectory, in.sampleName, QStringLiteral("ebv-variant-calling"));
        run->workingFolder = in.workingFolder;
    } catch (...) {
        const QString message = QStringLiteral("EBV-VCF-Arbeitsverzeichnis konnte nicht vorbereitet werden: ")
            + describeError(std::current_exception());
        if (AppModel* app = m_appModel.data())
            app->setLastError(message);
        if (OperationModel* op = m_operation.data())
            op->markOperationFailed();
        if (LogModel* log = m_log.data())
            log->log(QStringLiteral("❌ ") + message, LogLevel::info, false, true);
        return endEBVRun(run);
    }

    // The worker's links to this thread: every call is posted, so they run in
    // the order the worker made them and before its result arrives.
    QPointer<PipelineModel> self(this);
    QObject* receiver = m_callingCommands.receiver();
    const auto post = [receiver](std::function<void()> call) {
        QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    };
    const auto log = [self, post](const QString& line) {
        post([self, line] {
            if (self && self->m_log)
                self->m_log->log(line, LogLevel::info, false, true);
        });
    };
    const auto logOutput = [self, post](const QString& text) {
        post([self, text] {
            if (self && self->m_log)
                self->m_log->logOutput(text);
        });
    };
    const auto advance = [self, post](int step, const QString& label, std::optional<QString> task) {
        post([self, step, label, task] {
            if (OperationModel* op = self ? self->m_operation.data() : nullptr) {
                op->advanceStep(step, label);
                if (task)
                    op->setCurrentTask(*task);
            }
        });
    };
    const auto startHeartbeat = [self, post, run, outputFolder = in.outputFolder] {
        post([self, run, outputFolder] {
            AppState* state = self ? self->m_appState.data() : nullptr;
            if (!state)
                return;
            AppState::HeartbeatRequest request;
            request.label = QStringLiteral("BAM/CRAM → EBV-VCF läuft · Variant Calling kann mehrere Minuten dauern");
            request.watchDir = outputFolder;
            request.operationTag = operationTag;
            request.operationLabel = QStringLiteral("BAM/CRAM → EBV-VCF");
            run->heartbeat = state->startHeartbeat(request);
        });
    };
    const BlockingCommandRunner runCommand = blockingCommandRunner();
    // samtools idxstats of the contig resolution runs outside the timed
    // runner; its process is bound and unbound here.
    const ProcessRunner::ProcessRef registerProcess = pipelineRunContext().processRef;
    auto resolutionProcess = std::make_shared<std::shared_ptr<ChildProcess>>();
    const ProcessRunner::ProcessRef processRef = [registerProcess,
                                                  resolutionProcess](const std::shared_ptr<ChildProcess>& process) {
        *resolutionProcess = process;
        registerProcess(process);
    };
    const auto unbindResolution = [self, post, resolutionProcess] {
        post([self, resolutionProcess] {
            OperationModel* op = self ? self->m_operation.data() : nullptr;
            if (op && *resolutionProcess && op->activeProcess() == *resolutionProcess)
                op->setActiveProcess(nullptr);
        });
    };
    const EBVClassificationInputs classificationInputs = ebvClassificationInputs();
    // Read here: the worker must not call into the model.
    const int threadCount = ebvThreadCount();
    const auto threads = [threadCount] { return threadCount; };
    const QString indexLabel = l10n("operations.step.ebv.index");
    const QString summaryLabel = l10n("operations.step.ebv.summary");
    auto cancelling = run->operationCancelling;

    m_callingCommands.start(
        run->token,
        [=](const CancellationToken& token) -> EBVWorkResult {
            EBVWorkResult result;
            // The working folder goes with the work, also when the model is
            // destroyed meanwhile and the end of the step never runs.
            struct WorkingFolderRemoval {
                QString folder;
                ~WorkingFolderRemoval() { QDir(folder).removeRecursively(); }
            } workingFolderRemoval{in.workingFolder};
            const auto gateOpen = [&](bool runCancelled = false) {
                return VCFPublishGate::isOpen(token.isCancelled() || runCancelled, cancelling->load());
            };
            const auto cancelled = [&] {
                result.cancelled = true;
                return result;
            };
            const auto runTool = [&](const PipelineCommand& command) { return runCommand(command, token); };
            const QString finalVCF = QDir(in.outputFolder).filePath(in.sampleName + QStringLiteral("_EBV.vcf.gz"));
            const QString workingVCF = QDir(in.workingFolder).filePath(QFileInfo(finalVCF).fileName());
            const QString workingIndex = workingVCF + QStringLiteral(".tbi");
            const auto removeWorkingPair = [&] {
                QFile::remove(workingVCF);
                QFile::remove(workingIndex);
            };
            // A tool that could not be started.
            const auto launchFailed = [&](std::exception_ptr error) {
                if (isCancellation(error) || !gateOpen())
                    return cancelled();
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    result.message = CallingCommandRunner::launchFailureMessage(callingTool, e);
                }
                result.afterReport.append(QStringLiteral("[Fehler] EBV-Variant Calling konnte nicht gestartet werden: ")
                                          + describeError(error));
                return result;
            };
            const auto exitLine = [](const QString& tool, const ProcessRunner::Result& r) {
                QString line =
                    QStringLiteral("[Fehler] ") + tool + QStringLiteral(" exit ") + QString::number(r.exitCode);
                const QString combined = r.combined().trimmed();
                if (!combined.isEmpty())
                    line += QStringLiteral(": ") + combined;
                return line;
            };

            // The contig.
            EBVContigResolution::Resolution resolution;
            try {
                resolution = EBVContigResolution::resolve(in.samtools, in.alignment, in.reference,
                                                          EBVContigResolution::defaultCandidates(), token, processRef);
            } catch (...) {
                unbindResolution();
                return cancelled();
            }
            unbindResolution();
            if (!gateOpen())
                return cancelled();
            if (resolution.warning)
                log(*resolution.warning);
            if (!resolution.contig) {
                const QString message = QStringLiteral(
                    "BAM enthält kein EBV-Contig (erwartet z. B. chrEBV oder NC_007605.1). Diese Datei wurde gegen "
                    "eine "
                    "Referenz ohne EBV aligned; EBV-Calling ist dafür nicht auswertbar. Bitte eine BAM/CRAM mit "
                    "EBV-haltiger Referenz verwenden.");
                result.message = message;
                result.quiet = true;
                result.afterReport.append(QStringLiteral("[Fehler] ") + message);
                return result;
            }
            const QString contig = *resolution.contig;

            // Variant calling.
            PipelineCommand calling;
            try {
                calling = VCFCommandBuilder::ebvVariantCallingPipeline(in.bcftools, in.alignment, in.reference,
                                                                       workingVCF, threadCount, contig, false);
            } catch (const std::exception& error) {
                log(QStringLiteral("[Fehler] EBV-Variant-Calling-Kommando konnte nicht vorbereitet werden: ")
                    + describeError(std::current_exception()));
                result.message = CallingCommandRunner::launchFailureMessage(callingTool, error);
                return result;
            }
            log(QStringLiteral("bcftools mpileup | call (EBV ") + contig + QStringLiteral(")..."));
            startHeartbeat();
            advance(1, QStringLiteral("BAM/CRAM → EBV-VCF läuft"),
                    QStringLiteral("BAM/CRAM → EBV-VCF läuft · Variant Calling"));
            ProcessRunner::Result called;
            try {
                called = runTool(calling);
            } catch (...) {
                return launchFailed(std::current_exception());
            }
            if (!gateOpen(called.wasCancelled))
                return cancelled();
            if (!called.stderrText.isEmpty())
                logOutput(called.stderrText);
            if (!called.isSuccess()) {
                result.message = TechnicalToolFailurePresentation::failureMessage(callingTool, called);
                result.quiet = true;
                result.afterReport.append(exitLine(callingTool, called));
                return result;
            }
            log(QStringLiteral("EBV-VCF-Arbeitsdatei erstellt, Index und Veröffentlichung folgen: ")
                + QFileInfo(workingVCF).fileName());

            // Indexing.
            advance(2, indexLabel, std::nullopt);
            ProcessRunner::Result indexed;
            try {
                indexed = runTool(VCFCommandBuilder::tabixIndexCommand(in.tabix, workingVCF));
            } catch (...) {
                return launchFailed(std::current_exception());
            }
            if (!gateOpen()) {
                removeWorkingPair();
                return cancelled();
            }
            if (!indexed.isSuccess()) {
                result.message = TechnicalToolFailurePresentation::failureMessage(QStringLiteral("tabix"), indexed);
                result.afterReport.append(exitLine(QStringLiteral("tabix"), indexed));
                removeWorkingPair();
                return result;
            }
            const bool pairValid = VCFPairPublication::isCompleteVCF(workingVCF, token)
                && VCFPairPublication::isCompleteTabixIndex(workingIndex, token)
                && QFileInfo(workingIndex).lastModified() >= QFileInfo(workingVCF).lastModified();
            if (!gateOpen()) {
                removeWorkingPair();
                return cancelled();
            }
            if (!pairValid) {
                result.message = QStringLiteral(
                    "EBV-VCF/TBI-Paarvalidierung fehlgeschlagen. EBV-Artefakte werden nicht publiziert.");
                removeWorkingPair();
                return result;
            }
            log(QStringLiteral("🧾 EBV-VCF-Index: ") + QFileInfo(workingVCF).fileName() + QStringLiteral(".tbi"));

            // Classification and summary.
            if (!gateOpen())
                return cancelled();
            advance(3, summaryLabel, std::nullopt);
            const QString workingSummary =
                QDir(in.workingFolder).filePath(in.sampleName + QStringLiteral("_EBV_summary.json"));
            KrakenBrackenClassification::Request classification;
            classification.kraken2 = classificationInputs.kraken2;
            classification.bracken = classificationInputs.bracken;
            classification.database = KrakenBrackenClassification::databaseFolder(
                classificationInputs.environmentDatabase, classificationInputs.referenceLibrary);
            classification.alignment = in.alignment;
            classification.reference = in.reference;
            classification.contig = contig;
            classification.samtools = in.samtools;
            classification.tempDirectory = classificationInputs.tempDirectory;
            classification.stem = in.sampleName + QStringLiteral("_EBV");
            classification.threads = threads;
            const auto checkCancelled = [&] {
                token.throwIfCancelled();
                if (cancelling->load())
                    throw CancellationError();
            };
            const KrakenBrackenClassification::Result classified =
                KrakenBrackenClassification::run(classification, runTool, checkCancelled, log);
            // The classification folder goes with this call, published or not.
            struct FolderRemoval {
                std::optional<QString> folder;
                ~FolderRemoval()
                {
                    if (folder)
                        QDir(*folder).removeRecursively();
                }
            } classificationFolder{classified.workingFolder()};
            if (!gateOpen())
                return cancelled();

            EBVSummary::Request summaryRequest;
            summaryRequest.vcf = workingVCF;
            summaryRequest.alignment = in.alignment;
            summaryRequest.contig = contig;
            summaryRequest.reference = in.reference;
            summaryRequest.samtools = in.samtools;
            summaryRequest.bcftools = in.bcftools;
            summaryRequest.mosdepth = in.mosdepth;
            summaryRequest.sampleName = in.sampleName;
            summaryRequest.summaryPath = workingSummary;
            summaryRequest.tempDirectory = in.tempDirectory;
            summaryRequest.classified = classified;
            summaryRequest.threads = threads;
            EBVSummary::Hooks hooks{runTool, log, logOutput, [&] { return gateOpen(); }};
            const std::optional<QString> summary = EBVSummary::write(summaryRequest, hooks, token);
            if (!gateOpen())
                return cancelled();
            if (!summary) {
                // Publishing the VCF without the summary bound to it would
                // leave an incomplete bundle, and a silent end would count as
                // success: the step fails with its own message.
                result.message =
                    QStringLiteral("EBV-Summary konnte nicht erstellt werden. EBV-Artefakte werden nicht publiziert.");
                result.quiet = true;
                return result;
            }

            // Publication.
            if (!gateOpen())
                return cancelled();
            try {
                const QUrl artifactURL = QUrl::fromLocalFile(workingVCF);
                ArtifactReuse::ArtifactProvenance::write(artifactURL, ArtifactReuse::Kind::ebvVCF,
                                                         QUrl::fromLocalFile(in.alignment), in.sampleName,
                                                         QDateTime::currentDateTimeUtc());
                const QString sidecar = ArtifactReuse::ArtifactProvenance::sidecarURL(artifactURL).toLocalFile();
                const QDir outputDir(in.outputFolder);
                QList<VCFArtifactBundlePublisher::StagedArtifact> bundle{
                    {workingVCF, finalVCF},
                    {workingIndex, finalVCF + QStringLiteral(".tbi")},
                    {*summary, outputDir.filePath(QFileInfo(*summary).fileName())},
                    {sidecar,
                     outputDir.filePath(QFileInfo(finalVCF).fileName() + QStringLiteral(".veltor-artifact.json"))}};
                if (classified.krakenReport)
                    bundle.append({*classified.krakenReport,
                                   outputDir.filePath(in.sampleName + QStringLiteral("_EBV_kraken2.report.txt"))});
                if (classified.brackenOutput)
                    bundle.append({*classified.brackenOutput,
                                   outputDir.filePath(in.sampleName + QStringLiteral("_EBV_bracken.tsv"))});
                VCFArtifactBundlePublisher::publish(bundle);
            } catch (...) {
                result.message = QStringLiteral("EBV-VCF/TBI-Paar konnte nicht publiziert werden: ")
                    + describeError(std::current_exception());
                return result;
            }
            result.finalVCF = finalVCF;
            result.summaryName = QFileInfo(*summary).fileName();
            return result;
        },
        [self, run](Outcome<EBVWorkResult> outcome) {
            if (!self)
                return;
            if (!outcome.ok()) {
                run->runWasCancelled = true;
                return self->endEBVRun(run);
            }
            const EBVWorkResult& result = outcome.value();
            run->runWasCancelled = result.cancelled;
            LogModel* log = self->m_log.data();
            const auto logLine = [log](const QString& line) {
                if (log)
                    log->log(line, LogLevel::info, false, true);
            };
            if (result.message) {
                if (AppModel* app = self->m_appModel.data())
                    app->setLastError(*result.message);
                if (OperationModel* op = self->m_operation.data())
                    op->markOperationFailed();
                if (!result.quiet)
                    logLine(QStringLiteral("❌ ") + *result.message);
            }
            for (const QString& line : result.afterReport)
                logLine(line);
            if (!result.finalVCF)
                return self->endEBVRun(run);
            if (OperationModel* op = self->m_operation.data()) {
                op->setVcfProgress(1.0);
                op->setCurrentTask(QStringLiteral("EBV-VCF... 100%"));
            }
            const QString finalVCF = *result.finalVCF;
            const QString summaryName = result.summaryName;
            self->warnIfVCFHeaderIncomplete(finalVCF, run->token, [self, run, finalVCF, summaryName, logLine] {
                if (!self)
                    return;
                logLine(QStringLiteral("✅ EBV VCF: ") + finalVCF);
                logLine(QStringLiteral("🧾 EBV VCF/TBI-Paar publiziert: ") + QFileInfo(finalVCF).fileName());
                logLine(QStringLiteral("🧾 EBV Summary: ") + summaryName);
                OperationModel* op = self->m_operation.data();
                const WorkspaceModel* workspace = self->m_workspace.data();
                const std::optional<QString> folder = workspace ? workspace->effectiveOutputDir() : std::nullopt;
                if (!self->isWorkflowRunActive() && op && !op->isCancelling() && folder)
                    op->enqueueOpenFolderOffer(QUrl::fromLocalFile(*folder));
                self->endEBVRun(run);
            });
        });
}

void PipelineModel::endEBVRun(const std::shared_ptr<EBVRun>& run)
{
    QObject::disconnect(run->watch);
    if (run->heartbeat) {
        run->heartbeat->cancel();
        run->heartbeat.reset();
    }
    if (!run->workingFolder.isEmpty())
        QDir(run->workingFolder).removeRecursively();
    OperationModel* operation = m_operation.data();
    bool cancelled = run->token.isCancelled() || run->runWasCancelled;
    if (operation) {
        operation->setVcfProgress(0);
        operation->setCurrentTask(QString());
        operation->setBamTask(QString());
        cancelled = cancelled || operation->isCancelling();
        if (run->ownsOperation) {
            using Outcome = OperationModel::OperationOutcome;
            const AppModel* app = m_appModel.data();
            const Outcome outcome = cancelled ? Outcome::cancelled
                : (app && app->lastError())   ? Outcome::failed
                                              : Outcome::success;
            operation->finishOperation(operationTag, outcome);
        }
    }
    run->finished.finish();
    if (run->done)
        run->done(cancelled);
}

} // namespace veltor
