// The calling steps' command runner: binds a tool's process to the foreground
// operation and hands its timing to the model's recorder.

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Pipeline/CallingWorkingFolder_p.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Platform/ChildProcess.h"
#include "Services/Analysis/SampleQC/SampleIDResolver.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineArtifactRegistry.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "Services/VariantCalling/CallingCommandRunner.h"
#include "Services/VariantCalling/VCFArtifactBundlePublisher.h"
#include "Services/VariantCalling/VCFHeaderCheck.h"
#include "Services/VariantCalling/VCFPairPublication.h"
#include "Services/VariantCalling/VCFPublishGate.h"
#include "Services/VariantCalling/VariantCallingPlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThread>

#include <atomic>

namespace veltor {

namespace {

// One command's process as the GUI thread knows it.
struct CallingProcessState {
    std::shared_ptr<ChildProcess> process;
    bool finished = false;
};

// The process callback: called on the runner's thread, it only hops to the
// model's thread, where the epoch read at `epoch` decides whether the process
// becomes the operation's active process or is stopped at once (a cancel came
// between preparing the command and its start).
ProcessRunner::ProcessRef registrationCallback(PipelineModel* model, std::optional<quint64> epoch,
                                               std::shared_ptr<CallingProcessState> state,
                                               std::function<OperationModel*()> operationOf)
{
    QPointer<PipelineModel> guard(model);
    // Lives on the model's thread as long as the callback, so posting to it is
    // safe even when the model is destroyed meanwhile.
    std::shared_ptr<QObject> relay(new QObject, [](QObject* object) { object->deleteLater(); });
    relay->moveToThread(model->thread());
    return [guard, epoch, state, relay, operationOf](const std::shared_ptr<ChildProcess>& process) {
        if (!process)
            return;
        auto registerProcess = [guard, epoch, state, operationOf, process] {
            if (!guard)
                return; // the model's end cancels the run, which stops the process
            OperationModel* operation = operationOf();
            if (!operation)
                return;
            if (epoch && *epoch != operation->processCancellationEpoch()) {
                OwnedProcessGroup::terminate(*process);
                return;
            }
            if (state && state->finished)
                return; // reported after the run ended: nothing left to stop
            if (state)
                state->process = process;
            operation->setActiveProcess(process);
        };
        if (QThread::currentThread() == relay->thread()) {
            registerProcess();
            return;
        }
        if (!QMetaObject::invokeMethod(relay.get(), registerProcess, Qt::QueuedConnection))
            OwnedProcessGroup::terminate(*process);
    };
}

} // namespace

PipelineRunContext PipelineModel::pipelineRunContext()
{
    QPointer<PipelineModel> self(this);
    const std::optional<quint64> epoch =
        m_operation ? std::optional<quint64>(m_operation->processCancellationEpoch()) : std::nullopt;
    PipelineRunContext context;
    context.processRef = registrationCallback(
        this, epoch, nullptr, [self]() -> OperationModel* { return self ? self->m_operation.data() : nullptr; });
    return context;
}

void PipelineModel::runPipelineCommand(const PipelineCommand& command, const CancellationToken& token,
                                       PipelineCommandDone done)
{
    if (token.isCancelled()) {
        // Nothing is started and nothing is recorded; the answer still comes
        // asynchronously, as for every other outcome.
        QMetaObject::invokeMethod(
            m_callingCommands.receiver(),
            [done = std::move(done)] {
                done(Outcome<ProcessRunner::Result>::failure(std::make_exception_ptr(CancellationError())));
            },
            Qt::QueuedConnection);
        return;
    }
    // Read now, on this thread, right before the command is handed off.
    QPointer<PipelineModel> self(this);
    const std::optional<quint64> epoch =
        m_operation ? std::optional<quint64>(m_operation->processCancellationEpoch()) : std::nullopt;
    auto state = std::make_shared<CallingProcessState>();
    ProcessRunner::ProcessRef processRef = registrationCallback(
        this, epoch, state, [self]() -> OperationModel* { return self ? self->m_operation.data() : nullptr; });
    PipelineCommandExecutor executor = makePipelineCommandExecutor();
    m_callingCommands.start(
        token,
        [executor = std::move(executor), command, processRef](const CancellationToken& runToken) {
            return CallingCommandRunner::run(executor, command, processRef, runToken);
        },
        [self, state, done = std::move(done)](Outcome<ProcessRunner::Result> outcome) {
            state->finished = true;
            // A finished process must not stay the operation's process: a later
            // cancel would signal a group that may since belong to another run.
            if (self && state->process) {
                if (OperationModel* operation = self->m_operation.data()) {
                    if (operation->activeProcess() == state->process)
                        operation->setActiveProcess(nullptr);
                }
            }
            done(std::move(outcome));
        });
}

QString PipelineModel::technicalToolLaunchFailureMessage(const QString& tool, const std::exception& error)
{
    return CallingCommandRunner::launchFailureMessage(tool, error);
}

bool PipelineModel::vcfPublishGateIsOpen(const CancellationToken& task) const
{
    const bool taskIsCancelled = task.isCancelled();
    const bool operationIsCancelling = m_operation && m_operation->isCancelling();
    return VCFPublishGate::isOpen(taskIsCancelled, operationIsCancelling);
}

void PipelineModel::publishVCFPair(const QString& workingVCF, const QString& workingIndex,
                                   const QString& destinationVCF, const CancellationToken& token,
                                   std::function<void(Outcome<bool>)> done)
{
    startGatedPublication(
        token,
        [workingVCF, workingIndex, destinationVCF](const std::function<bool()>& gateIsOpen,
                                                   const CancellationToken& runToken) {
            return VCFPairPublication::publish(workingVCF, workingIndex, destinationVCF, gateIsOpen, runToken);
        },
        std::move(done));
}

QMetaObject::Connection PipelineModel::watchOperationCancelling(const std::shared_ptr<std::atomic<bool>>& cancelling)
{
    OperationModel* operation = m_operation.data();
    if (!operation)
        return {};
    QPointer<OperationModel> watched(operation);
    return connect(operation, &OperationModel::isCancellingChanged, m_callingCommands.receiver(),
                   [watched, cancelling] {
                       if (watched && watched->isCancelling())
                           *cancelling = true;
                   });
}

void PipelineModel::startGatedPublication(const CancellationToken& token, GatedPublication publish,
                                          std::function<void(Outcome<bool>)> done)
{
    if (!vcfPublishGateIsOpen(token)) {
        QMetaObject::invokeMethod(
            m_callingCommands.receiver(), [done = std::move(done)] { done(Outcome<bool>::success(false)); },
            Qt::QueuedConnection);
        return;
    }
    // The worker cannot read the operation; a cancel seen here on this thread
    // stays seen for the rest of the publication.
    auto operationCancelled = std::make_shared<std::atomic<bool>>(false);
    auto watchHolder = std::make_shared<QMetaObject::Connection>(watchOperationCancelling(operationCancelled));
    m_callingCommands.start(
        token,
        [publish = std::move(publish), operationCancelled](const CancellationToken& runToken) {
            const std::function<bool()> gate = [&runToken, operationCancelled] {
                return VCFPublishGate::isOpen(runToken.isCancelled(), operationCancelled->load());
            };
            return publish(gate, runToken);
        },
        [watchHolder, done = std::move(done)](Outcome<bool> outcome) {
            QObject::disconnect(*watchHolder);
            done(std::move(outcome));
        });
}

void PipelineModel::warnIfVCFHeaderIncomplete(const QString& vcf, const CancellationToken& token,
                                              std::function<void()> done)
{
    QPointer<PipelineModel> self(this);
    m_callingCommands.start(
        token, [vcf](const CancellationToken& runToken) { return VCFHeaderCheck::check(vcf, runToken); },
        [self, vcf, token, done = std::move(done)](Outcome<std::optional<QStringList>> outcome) {
            // A cancel that came while the header was read still silences it.
            if (self && self->m_log && !token.isCancelled() && outcome.ok() && outcome.value()) {
                for (const QString& issue : *outcome.value())
                    self->m_log->log(VCFHeaderCheck::warningLine(vcf, issue), LogLevel::info, false, true);
            }
            if (done)
                done();
        });
}

// ---- Shared helpers of the calling steps ---------------------------------------------------

namespace {

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

void removeQuietly(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

bool isCancellationError(const std::exception_ptr& error)
{
    return isCancellation(error);
}

QString describe(const std::exception_ptr& error)
{
    return describeError(error);
}

// Rethrows as std::exception for the launch-failure text (which never shows it).
QString launchFailure(const QString& tool, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return CallingCommandRunner::launchFailureMessage(tool, e);
    } catch (...) {
        return CallingCommandRunner::launchFailureMessage(tool, std::runtime_error("unknown"));
    }
}

} // namespace

void PipelineModel::reportCallingError(const QString& message, bool log)
{
    if (OperationModel* operation = m_operation.data())
        operation->markOperationFailed();
    if (AppModel* app = m_appModel.data())
        app->setLastError(message);
    if (log)
        logInfo(QStringLiteral("❌ ") + message);
}

void PipelineModel::reportCallingLaunchFailure(const QString& tool, const std::exception_ptr& error)
{
    reportCallingError(launchFailure(tool, error), true);
    logInfo(QStringLiteral("[Fehler] ") + tool + QStringLiteral(" konnte nicht gestartet werden: ") + describe(error));
}

void PipelineModel::runGatedCallingTool(const PipelineCommand& command, const QString& tool,
                                        const CancellationToken& token, std::function<void()> discard,
                                        CallingToolOutput output, std::function<void(bool)> next)
{
    QPointer<PipelineModel> self(this);
    runPipelineCommand(
        command, token,
        [self, tool, token, discard = std::move(discard), output,
         next = std::move(next)](Outcome<ProcessRunner::Result> outcome) {
            if (self)
                next(self->acceptCallingToolRun(tool, outcome, !self->vcfPublishGateIsOpen(token), discard, output));
        });
}

bool PipelineModel::acceptCallingToolRun(const QString& tool, Outcome<ProcessRunner::Result>& outcome, bool cancelling,
                                         const std::function<void()>& discard, CallingToolOutput output)
{
    if (!outcome.ok()) {
        if (discard)
            discard();
        if (!cancelling && !isCancellationError(outcome.error()))
            reportCallingLaunchFailure(tool, outcome.error());
        return false;
    }
    if (cancelling) {
        if (discard)
            discard();
        return false;
    }
    const ProcessRunner::Result& result = outcome.value();
    if (output == CallingToolOutput::logged && !result.stderrText.isEmpty() && m_log)
        m_log->logOutput(result.stderrText);
    if (result.isSuccess())
        return true;
    if (discard)
        discard();
    reportCallingError(TechnicalToolFailurePresentation::failureMessage(tool, result), true);
    const QString line =
        QStringLiteral("[Fehler] ") + tool + QStringLiteral(" exit ") + QString::number(result.exitCode);
    if (output == CallingToolOutput::logged) {
        logInfo(line + QStringLiteral(": ") + result.combined());
    } else {
        const QString combined = result.combined().trimmed();
        logInfo(line + (combined.isEmpty() ? QString() : QStringLiteral(": ") + combined));
    }
    return false;
}

int PipelineModel::callingThreadLimit() const
{
    if (m_threadLimit)
        return m_threadLimit();
    return ExecutionResourceBudget::current(m_defaults).threadLimit();
}

QString PipelineModel::callingTempDirectory() const
{
    const WorkspaceModel* workspace = m_workspace.data();
    if (workspace && !workspace->tempDirectory().isEmpty())
        return workspace->tempDirectory();
    return QDir::tempPath();
}

void PipelineModel::offerOpenFolder(const QString& folder)
{
    OperationModel* operation = m_operation.data();
    if (!operation || operation->isCancelling())
        return;
    if (const AppModel* app = m_appModel.data(); app && app->lastError())
        return;
    operation->enqueueOpenFolderOffer(QUrl::fromLocalFile(folder));
}

// ---- Primary variant calling --------------------------------------------------------------

namespace {

// What every calling run carries from its start to its end: the alignment and
// where its VCF goes, the working pair in its own folder, and whether the run
// opened the operation it reports to.
struct CallingRunState {
    QString alignment;
    QString outputFolder;
    QString sample;
    QString finalVCF;
    CallingWorkingFolder workingFolder;
    QString workingVCF;
    QString workingIndex;
    bool ownsOperation = false;
    CancellationToken token;
    std::shared_ptr<QPromise<void>> finished;
};

} // namespace

struct PipelineModel::PrimaryCallingRun : CallingRunState {
    QString bcftools;
    QString tabix;
    std::optional<QString> reference;
    std::function<void(std::optional<QString>)> done;
};

void PipelineModel::callVariantsFromBAM(const std::optional<PipelineRunIdentity>& identity,
                                        const CancellationToken& token,
                                        std::function<void(std::optional<QString>)> done)
{
    auto run = std::make_shared<PrimaryCallingRun>();
    run->done = std::move(done);
    const WorkspaceModel* workspace = m_workspace.data();
    const ToolsModel* tools = m_tools.data();
    const std::optional<BAMFile> bam = workspace ? workspace->bamFile() : std::nullopt;
    const std::optional<QString> outputFolder = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    const std::optional<QString> bcftools = tools ? tools->tools().bcftools : std::nullopt;
    const std::optional<QString> tabix = tools ? tools->tools().tabix : std::nullopt;
    if (!bam || !bcftools || !tabix || !outputFolder) {
        reportCallingError(QStringLiteral("BAM-Datei, bcftools, tabix oder Output-Verzeichnis fehlt."), false);
        return finishPrimaryCalling(run, std::nullopt);
    }
    run->bcftools = *bcftools;
    run->tabix = *tabix;
    run->alignment = bam->url.toLocalFile();
    if (bam->referenceFile)
        run->reference = bam->referenceFile->toLocalFile();
    run->outputFolder = *outputFolder;
    if (identity && !identity->sampleID.isEmpty())
        run->sample = identity->sampleID;
    else if (!workspace->effectiveSampleName().isEmpty())
        run->sample = workspace->effectiveSampleName();
    else
        run->sample = SampleIDResolver::fromBAM(run->alignment);
    run->finalVCF = QDir(run->outputFolder).filePath(VariantCallingPlan::primaryVCFName(run->sample));

    // The step's own token: the operation's cancel stops it when the step
    // opened the operation; a workflow's cancel arrives through `token`.
    run->token = CancellationToken::linkedTo(token);
    if (OperationModel* operation = m_operation.data()) {
        if (!operation->activeOperation()) {
            operation->setActiveOperation(AppSection::analyze, QStringLiteral("vcf_call"), 2,
                                          QStringLiteral("Variant Calling"));
            run->ownsOperation = true;
            run->finished = std::make_shared<QPromise<void>>();
            run->finished->start();
            operation->registerCancellableOperationTask(run->token, run->finished->future());
        }
        operation->setCurrentTask(l10n("pipeline.vcf.variantCalling"));
    }

    logInfo(QStringLiteral("── Variant Calling ") + QString(38, QChar(0x2500)));
    logInfo(QStringLiteral("  BAM:  ") + fileNameOf(run->alignment));
    if (run->reference)
        logInfo(QStringLiteral("  Ref:  ") + fileNameOf(*run->reference));
    logInfo(QStringLiteral("  Out:  ") + fileNameOf(run->finalVCF));

    try {
        run->workingFolder.prepare(callingTempDirectory(), run->sample, QStringLiteral("variant-calling"));
    } catch (...) {
        reportCallingError(QStringLiteral("Variant-Calling-Arbeitsverzeichnis konnte nicht vorbereitet werden: ")
                               + describe(std::current_exception()),
                           true);
        return finishPrimaryCalling(run, std::nullopt);
    }
    run->workingVCF = QDir(run->workingFolder.path()).filePath(fileNameOf(run->finalVCF));
    run->workingIndex = VCFPairPublication::indexPath(run->workingVCF);

    const int threads = VariantCallingPlan::primaryCallingThreads(callingThreadLimit());
    PipelineCommand command;
    try {
        command = VariantCallingPlan::primaryCallingCommand(run->bcftools, run->alignment, run->reference,
                                                            run->workingVCF, threads);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        logInfo(QStringLiteral("[Fehler] bcftools Variant-Calling-Kommando konnte nicht vorbereitet werden: ")
                + describe(error));
        reportCallingError(launchFailure(QStringLiteral("bcftools"), error), true);
        return finishPrimaryCalling(run, std::nullopt);
    }
    logInfo(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));

    QPointer<PipelineModel> self(this);
    runPipelineCommand(command, run->token, [self, run](Outcome<ProcessRunner::Result> outcome) {
        if (!self)
            return;
        OperationModel* operation = self->m_operation.data();
        const bool cancelling = (operation && operation->isCancelling()) || run->token.isCancelled();
        if (!self->acceptCallingToolRun(QStringLiteral("bcftools"), outcome, cancelling,
                                        [&run] { removeQuietly(run->workingVCF); }))
            return self->finishPrimaryCalling(run, std::nullopt);
        self->primaryCallingIndex(run);
    });
}

void PipelineModel::primaryCallingIndex(const std::shared_ptr<PrimaryCallingRun>& run)
{
    if (OperationModel* operation = m_operation.data())
        operation->setCurrentTask(l10n("pipeline.vcf.createIndex"));
    logInfo(QStringLiteral("  → tabix -p vcf ") + fileNameOf(run->workingVCF));
    const auto discard = [run] {
        removeQuietly(run->workingVCF);
        removeQuietly(run->workingIndex);
    };
    runGatedCallingTool(VCFCommandBuilder::tabixIndexCommand(run->tabix, run->workingVCF), QStringLiteral("tabix"),
                        run->token, discard, CallingToolOutput::logged, [this, run](bool accepted) {
                            if (!accepted)
                                return finishPrimaryCalling(run, std::nullopt);
                            if (!QFileInfo::exists(run->workingIndex)) {
                                removeQuietly(run->workingVCF);
                                reportCallingError(QStringLiteral("VCF-Indexierung fehlgeschlagen: ")
                                                       + fileNameOf(run->workingIndex)
                                                       + QStringLiteral(" wurde nicht erstellt."),
                                                   true);
                                logInfo(QStringLiteral("[Fehler] tabix erzeugte keinen Index"));
                                return finishPrimaryCalling(run, std::nullopt);
                            }
                            primaryCallingPublish(run);
                        });
}

void PipelineModel::primaryCallingPublish(const std::shared_ptr<PrimaryCallingRun>& run)
{
    const auto invalidPair = [this, run] {
        removeQuietly(run->workingVCF);
        removeQuietly(run->workingIndex);
        reportCallingError(QStringLiteral("VCF/TBI-Paar ist unvollständig und wird nicht publiziert."), true);
        logInfo(QStringLiteral("[Fehler] VCF/TBI-Paarvalidierung fehlgeschlagen"));
        finishPrimaryCalling(run, std::nullopt);
    };
    if (!std::holds_alternative<PipelineArtifactValidationCases::Valid>(
            PipelineArtifactRegistry::validateWithRequiredIndexes({PipelineArtifactKind::vcfGZ, run->workingVCF})))
        return invalidPair();
    if (!vcfPublishGateIsOpen(run->token)) {
        removeQuietly(run->workingVCF);
        removeQuietly(run->workingIndex);
        return finishPrimaryCalling(run, std::nullopt);
    }
    // The pair is walked completely (every BGZF member, the whole index) on a
    // worker thread and the gate asked again right before the move.
    QPointer<PipelineModel> self(this);
    publishVCFPair(
        run->workingVCF, run->workingIndex, run->finalVCF, run->token, [self, run, invalidPair](Outcome<bool> outcome) {
            if (!self)
                return;
            if (!outcome.ok()) {
                const std::exception_ptr error = outcome.error();
                try {
                    std::rethrow_exception(error);
                } catch (const VCFPairPublication::PairError&) {
                    return invalidPair();
                } catch (...) {}
                removeQuietly(run->workingVCF);
                removeQuietly(run->workingIndex);
                if (!isCancellationError(error) && self->vcfPublishGateIsOpen(run->token)) {
                    self->reportCallingError(
                        QStringLiteral("VCF/TBI-Paar konnte nicht finalisiert werden: ") + describe(error), true);
                    self->logInfo(QStringLiteral("[Fehler] VCF/TBI-Paar konnte nicht atomar publiziert werden: ")
                                  + describe(error));
                }
                return self->finishPrimaryCalling(run, std::nullopt);
            }
            if (!outcome.value()) {
                removeQuietly(run->workingVCF);
                removeQuietly(run->workingIndex);
                return self->finishPrimaryCalling(run, std::nullopt);
            }
            self->logInfo(QStringLiteral("✅ Varianten gerufen: ") + fileNameOf(run->finalVCF));
            self->warnIfVCFHeaderIncomplete(run->finalVCF, run->token, [self, run] {
                if (!self)
                    return;
                OperationModel* operation = self->m_operation.data();
                if (operation && (run->ownsOperation || self->isWorkflowRunActive()))
                    operation->advanceStep(2, QStringLiteral("Index erstellen"));
                if (!self->isWorkflowRunActive())
                    self->offerOpenFolder(run->outputFolder);
                self->finishPrimaryCalling(run, run->finalVCF);
            });
        });
}

void PipelineModel::finishPrimaryCalling(const std::shared_ptr<PrimaryCallingRun>& run,
                                         std::optional<QString> published)
{
    run->workingFolder.remove([this](const QString& line) { logInfo(line); });
    if (run->ownsOperation) {
        if (OperationModel* operation = m_operation.data()) {
            operation->finishOperation(QStringLiteral("vcf_call"));
            operation->setCurrentTask(QString());
        }
    }
    if (run->finished)
        run->finished->finish();
    if (run->done)
        run->done(std::move(published));
}

// ---- Region variant calling ---------------------------------------------------------------

struct PipelineModel::RegionCallingRun : CallingRunState {
    QString region;
    QString ploidy;
    QString suffix;
    QString task;
    QString tag;
    QString bcftools;
    QString reference;
    std::function<void()> done;
};

void PipelineModel::callVariants(const QString& region, const QString& ploidy, const QString& suffix,
                                 const QString& task, bool skipIndels, const std::optional<QString>& sampleID,
                                 const CancellationToken& token, std::function<void()> done)
{
    auto run = std::make_shared<RegionCallingRun>();
    run->region = region;
    run->ploidy = ploidy;
    run->suffix = suffix;
    run->task = task;
    run->done = std::move(done);
    run->tag = VariantCallingPlan::regionCallingTag(suffix);
    run->token = CancellationToken::linkedTo(token);
    if (AppModel* app = m_appModel.data())
        app->setLastError(std::nullopt);
    if (OperationModel* operation = m_operation.data()) {
        if (!operation->activeOperation()) {
            operation->setActiveOperation(AppSection::analyze, run->tag, 2, task);
            run->ownsOperation = true;
            run->finished = std::make_shared<QPromise<void>>();
            run->finished->start();
            operation->registerCancellableOperationTask(run->token, run->finished->future());
        }
        operation->setVcfProgress(0);
        operation->setCurrentTask(task);
    }
    if (LogModel* log = m_log.data())
        log->startRunCapture();

    const ToolsModel* tools = m_tools.data();
    const WorkspaceModel* workspace = m_workspace.data();
    const std::optional<QString> bcftools = tools ? tools->tools().bcftools : std::nullopt;
    const std::optional<BAMFile> bam = workspace ? workspace->bamFile() : std::nullopt;
    const std::optional<QString> outputFolder = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    if (!bcftools) {
        reportCallingError(QStringLiteral("bcftools nicht gefunden."), false);
        return finishRegionCalling(run);
    }
    if (!bam || !outputFolder) {
        reportCallingError(QStringLiteral("Keine BAM-Datei."), false);
        return finishRegionCalling(run);
    }
    if (!bam->referenceFile) {
        reportCallingError(QStringLiteral("Referenzgenom benötigt. Bitte unter Einrichtung herunterladen."), false);
        return finishRegionCalling(run);
    }
    run->bcftools = *bcftools;
    run->alignment = bam->url.toLocalFile();
    run->reference = bam->referenceFile->toLocalFile();
    run->outputFolder = *outputFolder;
    run->sample = sampleID ? *sampleID : workspace->effectiveSampleName();
    run->finalVCF = QDir(run->outputFolder).filePath(run->sample + suffix);
    try {
        run->workingFolder.prepare(callingTempDirectory(), run->sample, QStringLiteral("region-variant-calling"));
    } catch (...) {
        reportCallingError(QStringLiteral("Arbeitsverzeichnis für Region-VCF konnte nicht vorbereitet werden: ")
                               + describe(std::current_exception()),
                           true);
        return finishRegionCalling(run);
    }
    run->workingVCF = QDir(run->workingFolder.path()).filePath(fileNameOf(run->finalVCF));
    run->workingIndex = VCFPairPublication::indexPath(run->workingVCF);

    const int threads = VariantCallingPlan::regionThreads(callingThreadLimit());
    PipelineCommand command;
    try {
        command = VCFCommandBuilder::regionVariantCallingPipeline(run->bcftools, region, ploidy, run->alignment,
                                                                  run->reference, run->workingVCF, threads, skipIndels);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        logInfo(QStringLiteral("[Fehler] bcftools Variant-Calling-Kommando konnte nicht vorbereitet werden: ")
                + describe(error));
        reportCallingError(launchFailure(QStringLiteral("bcftools"), error), true);
        return finishRegionCalling(run);
    }
    logInfo(QStringLiteral("bcftools mpileup | call (") + region + QStringLiteral(")..."));

    QPointer<PipelineModel> self(this);
    runPipelineCommand(command, run->token, [self, run](Outcome<ProcessRunner::Result> outcome) {
        if (!self)
            return;
        OperationModel* operation = self->m_operation.data();
        const bool cancelling = !operation || operation->isCancelling() || run->token.isCancelled();
        if (!self->acceptCallingToolRun(QStringLiteral("bcftools"), outcome, cancelling))
            return self->finishRegionCalling(run);
        self->logInfo(QStringLiteral("✅ VCF-Arbeitsdatei: ") + fileNameOf(run->workingVCF));
        self->regionCallingIndex(run);
    });
}

void PipelineModel::regionCallingIndex(const std::shared_ptr<RegionCallingRun>& run)
{
    const ToolsModel* tools = m_tools.data();
    const std::optional<QString> tabix = tools ? tools->tools().tabix : std::nullopt;
    if (!tabix) {
        reportCallingError(
            QStringLiteral("tabix nicht gefunden. VCF wurde erstellt, aber kein Index (.tbi) konnte erzeugt werden."),
            false);
        return finishRegionCalling(run);
    }
    if (OperationModel* operation = m_operation.data(); operation && (run->ownsOperation || isWorkflowRunActive()))
        operation->advanceStep(2, VariantCallingPlan::regionIndexStepLabel(run->suffix));
    runGatedCallingTool(VCFCommandBuilder::tabixIndexCommand(*tabix, run->workingVCF), QStringLiteral("tabix"),
                        run->token, {}, CallingToolOutput::inFailureLine, [this, run](bool accepted) {
                            accepted ? regionCallingPublish(run) : finishRegionCalling(run);
                        });
}

void PipelineModel::regionCallingPublish(const std::shared_ptr<RegionCallingRun>& run)
{
    const auto invalidPair = [this, run] {
        reportCallingError(QStringLiteral("VCF/TBI-Paarvalidierung fehlgeschlagen. Region-VCF wird nicht publiziert."),
                           true);
        finishRegionCalling(run);
    };
    if (!std::holds_alternative<PipelineArtifactValidationCases::Valid>(
            PipelineArtifactRegistry::validateWithRequiredIndexes({PipelineArtifactKind::vcfGZ, run->workingVCF}))
        || !VCFArtifactBundlePublisher::hasBGZFEOF(run->workingVCF))
        return invalidPair();
    // The VCF, its index and its sidecar go in together: a published region VCF
    // never stands beside the sidecar of an earlier one.
    QList<std::pair<QString, QString>> staged{
        {run->workingVCF, run->finalVCF},
        {run->workingIndex, VCFPairPublication::indexPath(run->finalVCF)},
    };
    const std::optional<ArtifactReuse::Kind> kind = artifactKind(run->suffix);
    if (kind) {
        try {
            const QString sidecar = stageArtifactProvenance(run->workingVCF, *kind, run->alignment, run->sample);
            staged.append({sidecar, QDir(run->outputFolder).filePath(fileNameOf(sidecar))});
        } catch (...) {
            logInfo(QStringLiteral("⚠️ Artefakt-Provenienz konnte nicht geschrieben werden: ")
                    + describe(std::current_exception()));
        }
    }
    QPointer<PipelineModel> self(this);
    publishArtifactBundle(staged, run->token, [self, run, kind](Outcome<bool> outcome) {
        if (!self)
            return;
        if (!outcome.ok()) {
            if (!isCancellationError(outcome.error()) && self->vcfPublishGateIsOpen(run->token)) {
                self->reportCallingLaunchFailure(QStringLiteral("tabix"), outcome.error());
            }
            return self->finishRegionCalling(run);
        }
        if (outcome.value()) {
            self->logInfo(QStringLiteral("🧾 VCF/TBI-Paar publiziert: ") + fileNameOf(run->finalVCF));
            if (kind)
                self->logInfo(
                    QStringLiteral("🧾 Artefakt-Provenienz: ")
                    + fileNameOf(ArtifactReuse::ArtifactProvenance::sidecarURL(QUrl::fromLocalFile(run->finalVCF))
                                     .toLocalFile()));
        }
        self->finishRegionCalling(run);
    });
}

void PipelineModel::finishRegionCalling(const std::shared_ptr<RegionCallingRun>& run)
{
    run->workingFolder.remove([this](const QString& line) { logInfo(line); });
    if (OperationModel* operation = m_operation.data()) {
        if (operation->activeProcess())
            operation->setActiveProcess(nullptr);
        operation->setVcfProgress(0);
        operation->setCurrentTask(QString());
        operation->setBamTask(QString());
        if (run->ownsOperation)
            operation->finishOperation(run->tag);
    }
    if (run->finished)
        run->finished->finish();
    if (run->done)
        run->done();
}

} // namespace veltor
