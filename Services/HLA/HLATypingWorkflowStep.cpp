#include "Services/HLA/HLATypingWorkflowStep.h"

#include "Models/VeltorError.h"
#include "Services/Core/Async.h"
#include "Services/Core/Error.h"
#include "Services/HLA/HLALAAdapter.h"
#include "Services/HLA/HLAProgressEstimator.h"
#include "Services/HLA/HLATyping.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Process/ProgressHeartbeatHandle.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Workflow/WorkflowHost.h"
#include "Services/Workflow/WorkflowStepContext.h"
#include "Services/Workflow/WorkflowStepRegistry.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <algorithm>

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

template <class E> std::exception_ptr error(E value)
{
    return std::make_exception_ptr(VeltorError(std::move(value)));
}

} // namespace

void registerHLATypingWorkflowStep(WorkflowStepRegistry& registry)
{
    registry.add(PipelineStepType::hlaTyping, std::make_shared<HLATypingWorkflowStep>());
}

void HLATypingWorkflowStep::run(const WorkflowStepContext& context, const CancellationToken& token,
                                PipelineStepCompletion done) const
{
    WorkflowHost& host = context.host();
    const WorkflowInputs inputs = host.inputs();

    // Inputs, in this order; the first missing one ends the step before
    // anything is created.
    std::optional<QString> bam;
    if (inputs.alignmentFile)
        bam = inputs.alignmentFile->url.toLocalFile();
    if (!bam || bam->isEmpty())
        return done(error(VeltorError::MissingInput{QStringLiteral("BAM/CRAM-Datei für HLA*LA")}));
    const std::optional<QString>& outputDirectory = inputs.effectiveOutputDirectory;
    if (!outputDirectory || outputDirectory->isEmpty())
        return done(error(VeltorError::MissingInput{QStringLiteral("Ausgabeverzeichnis für HLA*LA")}));
    const std::optional<QString>& referenceLibrary = inputs.referenceLibrary;
    if (!referenceLibrary || referenceLibrary->isEmpty())
        return done(error(VeltorError::MissingReference{QStringLiteral("HLA*LA Referenzbibliothek")}));
    const std::optional<QString>& hlaLa = inputs.tools.hlaLa;
    if (!hlaLa || hlaLa->isEmpty())
        return done(error(VeltorError::MissingTool{QStringLiteral("HLA-LA")}));
    if (!inputs.hasTools)
        return done(error(VeltorError::ValidationFailed{QStringLiteral("Tool-Konfiguration nicht verfügbar")}));

    const QString tempDirectory =
        !inputs.tempDirectory.isEmpty() ? inputs.tempDirectory : VeltorRuntime::temporaryDirectory();
    QString workingDirectory;
    try {
        workingDirectory =
            PipelineWorkingDirectory::prepare(tempDirectory, context.identity().sampleID, QStringLiteral("hla-la"));
    } catch (...) {
        return done(std::current_exception());
    }

    const int threads = std::max(1, host.threadLimit());
    const QString displaySample = context.identity().sampleID.trimmed();
    const HLATypingRequest request = HLATypingRequest::fromBAM(
        *bam, *outputDirectory, workingDirectory, *referenceLibrary, *hlaLa, inputs.tools, inputs.condaBase, threads,
        displaySample.isEmpty() ? std::nullopt : std::optional<QString>(displaySample));
    const HLATypingRuntimePaths paths(request);
    const bool graphIndexed = HLATypingService::isGraphIndexed(paths.graphSource);
    if (!graphIndexed)
        host.log(QStringLiteral("🔧 Graph noch nicht indexiert | HLA*LA PipelineStep führt prepareGraph aus"));
    const QString hlaSample = request.sampleID();
    host.log(QStringLiteral("── HLA-Typisierung (HLA*LA PipelineStep) ──"));
    host.log(QStringLiteral("BAM: %1, SampleID: %2").arg(*bam, hlaSample));
    host.log(QStringLiteral("Threads: %1, Ausgabe: %2").arg(threads).arg(*outputDirectory));

    // Typing always runs; the graph is prepared first only when it is not indexed.
    const bool prepareGraph = !graphIndexed;
    const QString stepLabel =
        prepareGraph ? QStringLiteral("HLA*LA Graph/Typisierung") : QStringLiteral("HLA*LA Typisierung");
    // With the graph prepared, graph lines fill the first part of the bar and typing the rest.
    const double graphShare = HLAProgressEstimator::workflowGraphShare(prepareGraph, true);

    const std::shared_ptr<ProgressHeartbeatHandle> heartbeat =
        host.startHeartbeat(stepLabel + QStringLiteral(" · läuft, kann mehrere Minuten dauern"), stepLabel);
    // Every way out after the typing stops the heartbeat first.
    done = [heartbeat, done = std::move(done)](std::exception_ptr error) {
        if (heartbeat)
            heartbeat->cancel();
        done(std::move(error));
    };
    auto startTimer = std::make_shared<QElapsedTimer>();
    startTimer->start();

    // The callbacks come from the typing's thread; their effects are posted to
    // the engine's thread, where the host lives, and dropped once it is gone.
    QPointer<QObject> receiver(context.tasks().receiver());
    WorkflowHost* hostPointer = &host;
    const auto onEngineThread = [receiver](std::function<void()> call) {
        if (QObject* target = receiver.data())
            QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
    };

    HLATypingPipelineStep step;
    step.request = request;
    step.customBioToolsDirectory = inputs.customBioToolsDirectory;
    step.environment = HLALAAdapter::runtimeEnvironment(paths.hlaLaRoot, currentEnvironment());
    step.processRef = [onEngineThread, hostPointer, token](const std::shared_ptr<ChildProcess>& process) {
        onEngineThread([hostPointer, token, process] {
            if (token.isCancelled())
                OwnedProcessGroup::terminate(*process); // a cancel came in between: it must not run on
            else
                hostPointer->setActiveProcess(process);
        });
    };
    step.onLine = [onEngineThread, hostPointer, graphShare](const QString& line) {
        onEngineThread([hostPointer, line, graphShare] {
            hostPointer->log(line);
            if (const auto graph =
                    graphShare > 0 ? HLAProgressEstimator::prepareGraphStepProgress(line) : std::nullopt) {
                hostPointer->updateStepProgress(graphShare * *graph);
                hostPointer->setCurrentTask(QStringLiteral("HLA*LA Graph vorbereiten: ")
                                            + HLAProgressEstimator::prepareGraphTask(*graph));
            } else if (const auto milestone = HLAProgressEstimator::typingMilestone(line)) {
                hostPointer->updateStepProgress(graphShare + (1 - graphShare) * milestone->fraction);
                hostPointer->setCurrentTask(QStringLiteral("HLA*LA Typisierung: ") + milestone->label);
            }
        });
    };
    step.shouldPrepareGraph = prepareGraph;
    step.shouldRunTyping = true;
    step.stepNumber = 1;
    step.label = QStringLiteral("HLA*LA Typisierung");

    context.runInBackground(
        token, [step](const CancellationToken& t) { return step.run(t); },
        [hostPointer, token, request, hlaSample, startTimer,
         done = std::move(done)](Outcome<HLATypingPipelineStep::Outcome> outcome) {
            WorkflowHost& host = *hostPointer;
            host.setActiveProcess(nullptr);
            // The token decides, whatever the tool did after the cancel.
            if (token.isCancelled())
                return done(std::make_exception_ptr(CancellationError()));
            if (!outcome.ok())
                return done(outcome.error());
            const HLATypingPipelineStep::Outcome& result = outcome.value();
            if (const auto* failed = std::get_if<HLATypingPipelineStep::Failed>(&result)) {
                host.log(QStringLiteral("[Fehler] HLA*LA PipelineStep: ") + describeError(failed->error));
                return done(failed->error);
            }
            if (std::holds_alternative<HLATypingPipelineStep::Cancelled>(result))
                return done(std::make_exception_ptr(CancellationError()));
            if (const auto* skipped = std::get_if<HLATypingPipelineStep::Skipped>(&result)) {
                host.log(QStringLiteral("⏭ HLA*LA PipelineStep übersprungen: ") + skipped->reason);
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
                                                  [&host](const QString& line) { host.log(line); });
            host.log(QStringLiteral("✅ HLA-Typisierung abgeschlossen"));
            host.log(typing.rawBestguessText);
            for (const QString& file : completed.resultFiles)
                host.log(QStringLiteral("Ergebnis: ") + file);
            host.resultsChanged(PipelineStepType::hlaTyping);
            host.recordRun(RunType::hlaTyping, hlaSample, QStringLiteral("Erfolg"), startTimer->elapsed() / 1000.0,
                           std::nullopt, false);
            done(nullptr);
        });
}

} // namespace veltor
