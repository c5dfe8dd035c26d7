#pragma once

#include "Services/Workflow/WorkflowHost.h"

namespace veltor {

class PipelineModel;

// The workflow engine's host over the application's models: reads the run's
// inputs from the workspace, alignment, tools and application models (through
// the pipeline model's weak links), and sends log lines, progress, step states,
// run records and notifications to them. GUI thread only.
class PipelineWorkflowHost final : public WorkflowHost {
public:
    // `model` owns this host and outlives it.
    explicit PipelineWorkflowHost(PipelineModel& model) : m_model(model) {}

    WorkflowInputs inputs() const override;
    int threadLimit() const override;
    std::optional<StorageReservePreflightResult> storageReservePreflight() const override;
    void clearAlignmentFile() override;
    void adoptAlignmentFile(const QString& path) override;

    void log(const QString& line) override;
    void reportError(const QString& message) override;
    std::optional<QString> lastError() const override;
    void setLastError(const std::optional<QString>& message) override;

    bool isBusy() const override;
    std::optional<QUuid> reserveExecution() override;
    void bindCancellation(const QUuid& reservation, const CancellationToken& token) override;
    void releaseExecution(const QUuid& reservation) override;
    void startOperation(const WorkflowPreset& preset, const OperationStart& start, const CancellationToken& token,
                        QFuture<void> finished) override;
    void finishRunOperation(const QString& tag, const QUuid& presetID) override;
    void finishOperation(bool failed) override;
    void markOperationFailed() override;
    std::optional<PipelineRunState> runState() const override;
    void setRunState(const std::optional<PipelineRunState>& state) override;
    void beginStage(int index) override;
    void beginProgressGroup(int group) override;
    void setCurrentTask(const QString& text) override;
    void updateStepProgress(double fraction) override;
    void setActiveProcess(const std::shared_ptr<ChildProcess>& process) override;
    std::shared_ptr<ProgressHeartbeatHandle> startHeartbeat(const QString& label,
                                                            const QString& operationLabel) override;

    void recordRun(RunType type, const QString& sampleName, const QString& outcome, double duration,
                   const std::optional<QString>& runID, bool suppressAutomaticPDF) override;
    void notifyTermination(WorkflowTerminationReason reason, double duration, const QString& sampleName) override;
    void offerOutputFolder(const QString& folder) override;
    void checkCacheWarning() override;
    void resultsChanged(PipelineStepType type) override;

private:
    PipelineModel& m_model; // not owned (the owner)
};

} // namespace veltor
