#pragma once

// A workflow host without models: inputs are plain fields, everything the
// engine sends is recorded. Calls made after `engineGone` is set are counted,
// so a test proves nothing reaches the host once its engine is destroyed.

#include "Models/WorkflowPreset.h"
#include "Platform/ChildProcess.h"
#include "Services/Process/ProgressHeartbeatHandle.h"
#include "Services/Workflow/WorkflowHost.h"

#include <QStringList>

#include <optional>

namespace veltor::test {

class WorkflowTestHost final : public WorkflowHost {
public:
    WorkflowInputs in;
    std::optional<QString> error;
    bool busy = false;
    bool slotTaken = false;
    std::optional<QUuid> reservation;
    std::optional<CancellationToken> bound;
    std::optional<PipelineRunState> state;
    QStringList lines;
    QStringList reported;
    QStringList tasks;
    int openOperations = 0;
    int failedOperations = 0;
    struct Record {
        RunType type;
        QString sample;
        QString outcome;
    };
    QList<Record> records;
    QList<WorkflowTerminationReason> notifications;
    std::shared_ptr<ChildProcess> activeProcess;
    bool engineGone = false;
    mutable int callsAfterEngineGone = 0;

    WorkflowInputs inputs() const override { return touch(), in; }
    int threadLimit() const override { return touch(), 2; }
    std::optional<StorageReservePreflightResult> storageReservePreflight() const override
    {
        return touch(), std::nullopt;
    }
    void clearAlignmentFile() override { touch(), in.alignmentFile.reset(); }
    void adoptAlignmentFile(const QString& path) override
    {
        touch();
        in.alignmentFile = BAMFile(QUrl::fromLocalFile(path), false);
    }
    void log(const QString& line) override { touch(), lines << line; }
    void reportError(const QString& message) override
    {
        touch();
        reported << message;
        error = message;
    }
    std::optional<QString> lastError() const override { return touch(), error; }
    void setLastError(const std::optional<QString>& message) override { touch(), error = message; }
    bool isBusy() const override { return touch(), busy; }
    std::optional<QUuid> reserveExecution() override
    {
        touch();
        if (slotTaken)
            return std::nullopt;
        slotTaken = true;
        reservation = QUuid::createUuid();
        return reservation;
    }
    void bindCancellation(const QUuid& id, const CancellationToken& token) override
    {
        touch();
        if (reservation == id)
            bound = token;
    }
    void releaseExecution(const QUuid& id) override
    {
        touch();
        if (reservation != id)
            return;
        slotTaken = false;
        reservation.reset();
        bound.reset();
    }
    void startOperation(const WorkflowPreset&, const OperationStart&, const CancellationToken&, QFuture<void>) override
    {
        touch(), ++openOperations;
    }
    void finishRunOperation(const QString&, const QUuid&) override { touch(), openOperations = 0; }
    void finishOperation(bool failed) override
    {
        touch();
        openOperations = 0;
        failedOperations += failed ? 1 : 0;
    }
    void markOperationFailed() override { touch(), ++failedOperations; }
    std::optional<PipelineRunState> runState() const override { return touch(), state; }
    void setRunState(const std::optional<PipelineRunState>& value) override { touch(), state = value; }
    void beginStage(int) override { touch(); }
    void beginProgressGroup(int) override { touch(); }
    void setCurrentTask(const QString& text) override { touch(), tasks << text; }
    void updateStepProgress(double) override { touch(); }
    void setActiveProcess(const std::shared_ptr<ChildProcess>& process) override { touch(), activeProcess = process; }
    std::shared_ptr<ProgressHeartbeatHandle> startHeartbeat(const QString&, const QString&) override
    {
        return touch(), nullptr;
    }
    void recordRun(RunType type, const QString& sample, const QString& outcome, double, const std::optional<QString>&,
                   bool) override
    {
        touch();
        records << Record{type, sample, outcome};
    }
    void notifyTermination(WorkflowTerminationReason reason, double, const QString&) override
    {
        touch(), notifications << reason;
    }
    void offerOutputFolder(const QString&) override { touch(); }
    void checkCacheWarning() override { touch(); }
    void resultsChanged(PipelineStepType) override { touch(); }

    // The user's cancel: the operation slot cancels the bound run.
    void cancel()
    {
        if (bound)
            bound->cancel();
    }

private:
    void touch() const
    {
        if (engineGone)
            ++callsAfterEngineGone;
    }
};

} // namespace veltor::test
