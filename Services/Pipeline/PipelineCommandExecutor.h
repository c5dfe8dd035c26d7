#pragma once

#include "Services/Pipeline/PipelineCommand.h"
#include "Services/Pipeline/PipelineCommandResult.h"
#include "Services/Process/ProcessRunner.h"

#include <functional>
#include <optional>

namespace veltor {

class CancellationToken;

// How one command is run: the working folder and the two runner callbacks.
struct PipelineRunContext {
    // None: the runner's default folder.
    std::optional<QString> workingDirectory;
    // Called with the started child (to register it for cancellation).
    ProcessRunner::ProcessRef processRef;
    // Called with each output line as it arrives.
    ProcessRunner::LineHandler onLine;
};

// Runs pipeline commands through a runner while timing them, and hands each
// command's timing to an optional sink. The callbacks may be called from any
// worker thread; run() blocks until the command has ended.
class PipelineCommandExecutor {
public:
    using Runner = std::function<ProcessRunner::Result(
        const QStringList& arguments, const std::optional<QString>& workingDirectory,
        const ProcessRunner::ProcessRef& processRef, const ProcessRunner::LineHandler& onLine,
        const CancellationToken& token)>;
    using Clock = std::function<PipelineCommandMeasurement::TimePoint()>;
    // Waited for before run() returns.
    using PerformanceSink = std::function<void(const PipelineCommandPerformanceEvent&)>;

    // An empty sink means none.
    PipelineCommandExecutor(Runner runner, Clock clock, PerformanceSink performanceSink = {});

    // The executor of the workflow engine: ProcessRunner::run with the
    // context's folder and callbacks and defaults for the rest, the system
    // wall clock.
    static PipelineCommandExecutor live(PerformanceSink performanceSink = {});
    // The process runner's run with the given folder and callbacks.
    static ProcessRunner::Result runWithProcessRunner(const QStringList& arguments,
                                                      const std::optional<QString>& workingDirectory,
                                                      const ProcessRunner::ProcessRef& processRef,
                                                      const ProcessRunner::LineHandler& onLine,
                                                      const CancellationToken& token);

    // Runs `command` and returns its result whatever the exit code; a runner
    // failure (cancellation, launch error) passes through unchanged and
    // nothing is recorded for it. With `failOnNonZeroExit` a run that is not a
    // clean success is thrown as VeltorPipelineError::CommandFailed after its
    // timing has reached the sink.
    PipelineCommandResult run(const PipelineCommand& command, const PipelineRunContext& context,
                              const CancellationToken& token, bool failOnNonZeroExit = false) const;

    bool hasPerformanceSink() const { return bool(m_performanceSink); }

private:
    Runner m_runner;
    Clock m_clock;
    PerformanceSink m_performanceSink;
};

} // namespace veltor
