#pragma once

#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/WorkflowTerminationReason.h"
#include "Services/Workflow/PipelineRunState.h"
#include "Services/Workflow/PipelineStepOperation.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"
#include "Services/Workflow/WorkflowRunOutcome.h"
#include "Services/Workflow/WorkflowStepDispatcher.h"
#include "Services/Workflow/WorkflowStepRegistry.h"
#include "Services/Workflow/WorkflowTaskGroup.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace veltor {

class WorkflowHost;
struct PipelineCachedStep;
struct WorkflowPreset;
struct WorkflowPipelineStepDefinition;
struct WorkflowRun;

// The workflow engine: runs a preset's enabled steps in order as one workflow
// (reliability state, step loop with step cache and failure continuation,
// dispatch through the step registry, completion with manifest, journal, run
// record and post-run hooks). Lives on one thread (the interface thread) and
// talks to the application only through its host. Owns all work it starts:
// destroying it cancels a running workflow, waits for its background work
// (tools included), gives the operation slot back and calls nothing afterwards.
class WorkflowEngine {
public:
    // `host` must outlive the engine.
    explicit WorkflowEngine(WorkflowHost& host);
    ~WorkflowEngine();
    WorkflowEngine(const WorkflowEngine&) = delete;
    WorkflowEngine& operator=(const WorkflowEngine&) = delete;

    WorkflowStepRegistry& registry() { return m_registry; }
    const WorkflowStepDispatcher& dispatcher() const { return m_dispatcher; }
    WorkflowTaskGroup& tasks() { return m_tasks; }

    // Runs the preset as one workflow; `finished` (optional) gets the outcome
    // on the engine's thread. Asynchronous: returns once the run is under way
    // (or refused).
    void run(const WorkflowPreset& preset, std::function<void(WorkflowRunOutcome)> finished = {});

    // ---- Parts of a run, also used on their own ----
    // The identity a run of `preset` gets now.
    PipelineRunIdentity runIdentity(const WorkflowPreset& preset) const;
    // Clears a loaded alignment file that a FASTQ-aligning workflow must not use.
    void prepareFASTQInputs(const WorkflowPreset& preset);
    // False (with the reason reported) for a preset whose steps cannot run as a workflow.
    bool definitionIsExecutable(const WorkflowPreset& preset);
    // Records the managed conda environment as "<sampleID>_conda-env.txt" in the
    // output folder off this thread; `done` gets the file name, or none.
    void writeCondaSnapshot(const QString& sampleID, std::function<void(std::optional<QString>)> done,
                            const CancellationToken& token);
    // Writes the run-bound and then the stable run manifest; nothing without an
    // output folder. Throws the writer's error.
    void writeRunManifest(const WorkflowPreset& preset, const QDateTime& startedAt,
                          const std::optional<QDateTime>& finishedAt, const PipelineRunIdentity& identity,
                          const PipelineWorkflowReliabilityRuntime& reliability, WorkflowTerminationReason termination,
                          const QList<ManifestArtifact>& validatedOutputs, const std::optional<QString>& condaSnapshot);
    // Closes the run journal; returns the reason that stands afterwards. Never throws.
    WorkflowTerminationReason finalizeJournal(const PipelineWorkflowReliabilityRuntime& reliability,
                                              WorkflowTerminationReason currentReason, bool allStepsFinished,
                                              const QSet<QUuid>& completedStepIDs, const QDateTime& finishedAt,
                                              const QList<ManifestArtifact>& outputs);
    // After a completed run: removes this run's intermediates when allowed (off
    // this thread), then offers the output folder and calls `done`. Never throws.
    void runPostRunHooks(bool cleanupWorkflowOutput, const QStringList& retainingOutputs,
                         const std::optional<QString>& currentRunID,
                         const std::optional<QString>& currentRunManifestURL, std::function<void()> done);
    // The inputs (FASTQs, a BAM and its index files) lying directly in `outputDirectory`.
    static QStringList workflowInputsInside(const QString& outputDirectory, const std::optional<QString>& bam,
                                            const QStringList& fastqs);

private:
    using RunPtr = std::shared_ptr<WorkflowRun>;
    void logLine(const QString& line);
    void reportError(const QString& message);
    void logSummary(const WorkflowPreset& preset, const QDateTime& startedAt);

    void continueWithReliability(const RunPtr& run, std::exception_ptr error);
    void leaveRunEarly(const RunPtr& run, PipelineStepStatus remaining, WorkflowRunOutcome outcome);
    void runStep(const RunPtr& run);
    struct CachedStepCheck;
    void applyCacheDecision(const RunPtr& run, const PipelineCachedStep& cached,
                            const std::optional<CachedStepCheck>& check);
    void startStep(const RunPtr& run);
    void finishStep(const RunPtr& run, std::exception_ptr error);
    void endRun(const RunPtr& run);
    void publishRun(const RunPtr& run, const QDateTime& finishedAt, const std::optional<QString>& condaSnapshot,
                    const QList<ManifestArtifact>& outputs);
    void completeRun(const RunPtr& run, WorkflowRunOutcome outcome);
    // Posts `call` to this engine's thread; dropped once the engine is gone.
    void post(std::function<void()> call);

    WorkflowHost& m_host; // not owned
    WorkflowStepRegistry m_registry;
    // Declared before the dispatcher and the runs, destroyed after them.
    WorkflowTaskGroup m_tasks;
    WorkflowStepDispatcher m_dispatcher;
    // The runs under way (at most one; kept as a list for the destructor).
    QList<RunPtr> m_runs;
};

} // namespace veltor
