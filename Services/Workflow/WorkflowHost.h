#pragma once

#include "Models/PipelineStepType.h"
#include "Models/RunType.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Pipeline/WorkflowTerminationReason.h"
#include "Services/Runtime/StorageReservePreflightResult.h"
#include "Services/Workflow/PipelineRunState.h"
#include "Services/Workflow/WorkflowInputs.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace veltor {

class ChildProcess;
class ProgressHeartbeatHandle;
struct WorkflowPreset;

// What the workflow engine needs from the application: the run's inputs, a log
// and error sink, the one foreground operation slot with its progress and step
// list, the run history and notifications. The engine calls it only on the
// thread it lives on. Every call tolerates a missing neighbour behind it: a
// read then gives "absent", a change is skipped.
class WorkflowHost {
public:
    virtual ~WorkflowHost() = default;

    // ---- Inputs ----
    virtual WorkflowInputs inputs() const = 0;
    // Threads one tool may use now (the execution budget's limit, at least 1).
    virtual int threadLimit() const = 0;
    // The reserve check of the output and temporary folders; none without a workspace.
    virtual std::optional<StorageReservePreflightResult> storageReservePreflight() const = 0;
    // Unloads the loaded alignment file (a FASTQ-aligning run must not start from it).
    virtual void clearAlignmentFile() = 0;
    // Loads a cached alignment as the current file, so later steps read it.
    virtual void adoptAlignmentFile(const QString& path) = 0;

    // ---- Log and errors ----
    virtual void log(const QString& line) = 0;
    // Marks the operation failed, sets the last error and queues it as an alert.
    virtual void reportError(const QString& message) = 0;
    // The message a step left as the application's last error.
    virtual std::optional<QString> lastError() const = 0;
    virtual void setLastError(const std::optional<QString>& message) = 0;

    // ---- The operation slot ----
    // Another operation or run owns the interface.
    virtual bool isBusy() const = 0;
    // The workflow slot; none when it is taken or there is no operation model.
    virtual std::optional<QUuid> reserveExecution() = 0;
    // Every cancel while the reservation is held cancels `token`.
    virtual void bindCancellation(const QUuid& reservation, const CancellationToken& token) = 0;
    virtual void releaseExecution(const QUuid& reservation) = 0;
    struct OperationStart {
        QString tag;
        QString title;
        QStringList stepLabels;
        QList<double> weights;
        QString firstStepLabel;
    };
    // Opens the run's operation and its progress plan; `finished` ends with the run.
    virtual void startOperation(const WorkflowPreset& preset, const OperationStart& start,
                                const CancellationToken& token, QFuture<void> finished) = 0;
    // Ends the run's own operation (or its progress placeholder), not one opened meanwhile.
    virtual void finishRunOperation(const QString& tag, const QUuid& presetID) = 0;
    // Ends the current operation, marked failed first when asked.
    virtual void finishOperation(bool failed) = 0;
    virtual void markOperationFailed() = 0;
    virtual std::optional<PipelineRunState> runState() const = 0;
    virtual void setRunState(const std::optional<PipelineRunState>& state) = 0;
    virtual void beginStage(int index) = 0;
    virtual void beginProgressGroup(int group) = 0;
    virtual void setCurrentTask(const QString& text) = 0;
    virtual void updateStepProgress(double fraction) = 0;
    // The process a step runs now, stopped by the user's cancel; null clears it.
    virtual void setActiveProcess(const std::shared_ptr<ChildProcess>& process) = 0;
    // A progress heartbeat for a long tool run; null when none can run.
    virtual std::shared_ptr<ProgressHeartbeatHandle> startHeartbeat(const QString& label,
                                                                    const QString& operationLabel) = 0;

    // ---- After a step or a run ----
    // Records a run in the history (inside a running workflow a step's record is folded into the run's).
    virtual void recordRun(RunType type, const QString& sampleName, const QString& outcome, double duration,
                           const std::optional<QString>& runID, bool suppressAutomaticPDF) = 0;
    virtual void notifyTermination(WorkflowTerminationReason reason, double duration, const QString& sampleName) = 0;
    virtual void offerOutputFolder(const QString& folder) = 0;
    virtual void checkCacheWarning() = 0;
    // A step wrote results the interface may show (the HLA report state, ...).
    virtual void resultsChanged(PipelineStepType type) = 0;
};

} // namespace veltor
