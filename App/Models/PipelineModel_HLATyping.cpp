#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/WorkspaceModel.h"
#include "Models/VeltorError.h"
#include "Services/Core/Async.h"
#include "Services/Core/Error.h"
#include "Services/HLA/HLALAAdapter.h"
#include "Services/HLA/HLAProgressEstimator.h"
#include "Services/HLA/HLATyping.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcessEnvironment>

namespace veltor {
namespace {

QMap<QString, QString> currentEnvironment()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

} // namespace

void PipelineModel::runHLATypingPipelineStepFromWorkflow(const PipelineRunIdentity& identity,
                                                         PipelineStepCompletion done)
{
    WorkspaceModel* workspace = m_workspace.data();
    ToolsModel* tools = m_tools.data();

    // Inputs, in this order; the first missing one ends the step before
    // anything is created.
    std::optional<QString> bam;
    if (workspace && workspace->bamFile())
        bam = workspace->bamFile()->url.toLocalFile();
    if (!bam || bam->isEmpty())
        return done(std::make_exception_ptr(VeltorError(VeltorError::MissingInput{QStringLiteral("BAM/CRAM-Datei für HLA*LA")})));
    const std::optional<QString> outputDirectory = workspace->effectiveOutputDir();
    if (!outputDirectory || outputDirectory->isEmpty())
        return done(std::make_exception_ptr(
            VeltorError(VeltorError::MissingInput{QStringLiteral("Ausgabeverzeichnis für HLA*LA")})));
    const std::optional<QString> referenceLibrary = workspace->referenceLibraryPath();
    if (!referenceLibrary || referenceLibrary->isEmpty())
        return done(std::make_exception_ptr(
            VeltorError(VeltorError::MissingReference{QStringLiteral("HLA*LA Referenzbibliothek")})));
    const std::optional<QString> hlaLa = tools ? tools->tools().hlaLa : std::nullopt;
    if (!hlaLa || hlaLa->isEmpty())
        return done(std::make_exception_ptr(VeltorError(VeltorError::MissingTool{QStringLiteral("HLA-LA")})));
    if (!m_tools)
        return done(std::make_exception_ptr(
            VeltorError(VeltorError::ValidationFailed{QStringLiteral("Tool-Konfiguration nicht verfügbar")})));
    const ToolPaths toolPaths = m_tools->tools();

    const QString tempDirectory =
        m_workspace && !m_workspace->tempDirectory().isEmpty() ? m_workspace->tempDirectory() : VeltorRuntime::temporaryDirectory();
    QString workingDirectory;
    try {
        workingDirectory = PipelineWorkingDirectory::prepare(tempDirectory, identity.sampleID, QStringLiteral("hla-la"));
    } catch (...) {
        return done(std::current_exception());
    }

    const std::optional<QString> condaBase = m_tools->condaBase();
    const int threads = std::max(1, ExecutionResourceBudget::current().threadLimit());
    const QString displaySample = identity.sampleID.trimmed();
    const HLATypingRequest request = HLATypingRequest::fromBAM(
        *bam, *outputDirectory, workingDirectory, *referenceLibrary, *hlaLa, toolPaths, condaBase, threads,
        displaySample.isEmpty() ? std::nullopt : std::optional<QString>(displaySample));
    const HLATypingRuntimePaths paths(request);
    const bool graphIndexed = HLATypingService::isGraphIndexed(paths.graphSource);
    if (!graphIndexed)
        logInfo(QStringLiteral("🔧 Graph noch nicht indexiert | HLA*LA PipelineStep führt prepareGraph aus"));
    const QString hlaSample = request.sampleID();
    logInfo(QStringLiteral("── HLA-Typisierung (HLA*LA PipelineStep) ──"));
    logInfo(QStringLiteral("BAM: %1, SampleID: %2").arg(*bam, hlaSample));
    logInfo(QStringLiteral("Threads: %1, Ausgabe: %2").arg(threads).arg(*outputDirectory));

    // Typing always runs; the graph is prepared first only when it is not indexed.
    const bool prepareGraph = !graphIndexed;
    const QString stepLabel =
        prepareGraph ? QStringLiteral("HLA*LA Graph/Typisierung") : QStringLiteral("HLA*LA Typisierung");
    // With the graph prepared, graph lines fill the first part of the bar and typing the rest.
    const double graphShare = HLAProgressEstimator::workflowGraphShare(prepareGraph, true);

    std::shared_ptr<ProgressHeartbeatHandle> heartbeat;
    if (AppState* appState = m_appState.data()) {
        ProgressHeartbeatRequest beat;
        beat.label = stepLabel + QStringLiteral(" · läuft, kann mehrere Minuten dauern");
        beat.operationLabel = stepLabel;
        if (m_operation && m_operation->activeOperation())
            beat.operationTag = m_operation->activeOperation()->tag;
        beat.heartbeatIntervals = QList<quint64>{10, 20, 30, 60};
        beat.maxAdaptiveInterval = 120;
        heartbeat = appState->startHeartbeat(std::move(beat));
    }
    // Every way out after the typing stops the heartbeat first.
    done = [heartbeat, done = std::move(done)](std::exception_ptr error) {
        if (heartbeat)
            heartbeat->cancel();
        done(std::move(error));
    };
    auto startTimer = std::make_shared<QElapsedTimer>();
    startTimer->start();

    const std::optional<quint64> epoch =
        m_operation ? std::optional<quint64>(m_operation->processCancellationEpoch()) : std::nullopt;
    QPointer<PipelineModel> self(this);

    HLATypingPipelineStep step;
    step.request = request;
    step.customBioToolsDirectory = m_tools->customBioToolsDirectory();
    step.environment = HLALAAdapter::runtimeEnvironment(paths.hlaLaRoot, currentEnvironment());
    step.processRef = [self, epoch](const std::shared_ptr<ChildProcess>& process) {
        QMetaObject::invokeMethod(
            self.data() ? static_cast<QObject*>(self.data()) : qApp,
            [self, epoch, process] {
                OperationModel* operation = self ? self->m_operation.data() : nullptr;
                if (!operation)
                    return;
                if (!epoch || *epoch == operation->processCancellationEpoch())
                    operation->setActiveProcess(process);
                else
                    // A cancel came in between: this process must not run on.
                    OwnedProcessGroup::terminate(*process);
            },
            Qt::QueuedConnection);
    };
    step.onLine = [self, graphShare](const QString& line) {
        QMetaObject::invokeMethod(
            self.data() ? static_cast<QObject*>(self.data()) : qApp,
            [self, line, graphShare] {
                if (!self)
                    return;
                self->logInfo(line);
                OperationModel* operation = self->m_operation.data();
                if (!operation)
                    return;
                if (const auto graph = graphShare > 0 ? HLAProgressEstimator::prepareGraphStepProgress(line)
                                                      : std::nullopt) {
                    operation->updateStepProgress(graphShare * *graph);
                    operation->setCurrentTask(QStringLiteral("HLA*LA Graph vorbereiten: ")
                                              + HLAProgressEstimator::prepareGraphTask(*graph));
                } else if (const auto milestone = HLAProgressEstimator::typingMilestone(line)) {
                    operation->updateStepProgress(graphShare + (1 - graphShare) * milestone->fraction);
                    operation->setCurrentTask(QStringLiteral("HLA*LA Typisierung: ") + milestone->label);
                }
            },
            Qt::QueuedConnection);
    };
    // Asked from the typing's thread: a snapshot of the cancel flag, read on
    // the model's thread.
    auto abortFlag = std::make_shared<std::atomic<bool>>(m_operation && m_operation->isCancelling());
    step.shouldAbort = [abortFlag] { return abortFlag->load(); };
    step.shouldPrepareGraph = prepareGraph;
    step.shouldRunTyping = true;
    step.stepNumber = 1;
    step.label = QStringLiteral("HLA*LA Typisierung");

    // The user's cancel also stops a tool that is still being registered.
    CancellationToken token;
    auto cancelWatch = std::make_shared<QMetaObject::Connection>();
    if (m_operation)
        *cancelWatch = connect(m_operation.data(), &OperationModel::isCancellingChanged, this, [token, abortFlag, self] {
            if (self && self->m_operation && self->m_operation->isCancelling()) {
                abortFlag->store(true);
                token.cancel();
            }
        });

    runInBackground(
        this, token, [step](const CancellationToken& t) { return step.run(t); },
        [this, request, hlaSample, startTimer, cancelWatch, done = std::move(done)](
            Outcome<HLATypingPipelineStep::Outcome> outcome) {
            disconnect(*cancelWatch);
            if (m_operation && m_operation->activeProcess())
                m_operation->setActiveProcess(nullptr);
            if (!m_operation || m_operation->isCancelling())
                return done(std::make_exception_ptr(VeltorError(VeltorError::Cancelled{})));
            if (!outcome.ok())
                return done(outcome.error());
            const HLATypingPipelineStep::Outcome& result = outcome.value();
            if (const auto* failed = std::get_if<HLATypingPipelineStep::Failed>(&result)) {
                logInfo(QStringLiteral("[Fehler] HLA*LA PipelineStep: ") + describeError(failed->error));
                return done(failed->error);
            }
            if (std::holds_alternative<HLATypingPipelineStep::Cancelled>(result))
                return done(std::make_exception_ptr(VeltorError(VeltorError::Cancelled{})));
            if (const auto* skipped = std::get_if<HLATypingPipelineStep::Skipped>(&result)) {
                logInfo(QStringLiteral("⏭ HLA*LA PipelineStep übersprungen: ") + skipped->reason);
                return done(nullptr);
            }
            const auto& completed = std::get<HLATypingPipelineStep::Completed>(result);
            HLATypingResult typing;
            try {
                typing = HLATypingService::finalizeResult(request, QDateTime::currentDateTimeUtc());
            } catch (...) {
                return done(std::current_exception());
            }
            PipelineWorkingDirectory::removeOwned(request.workingDirectory,
                                                  [this](const QString& line) { logInfo(line); });
            logInfo(QStringLiteral("✅ HLA-Typisierung abgeschlossen"));
            logInfo(typing.rawBestguessText);
            for (const QString& file : completed.resultFiles)
                logInfo(QStringLiteral("Ergebnis: ") + file);
            refreshHLAReportMissing();
            saveRunRecord(QUuid::createUuid(), RunType::hlaTyping, hlaSample, QStringLiteral("Erfolg"),
                          startTimer->elapsed() / 1000.0, 0, false, std::nullopt, false);
            done(nullptr);
        });
}

} // namespace veltor
