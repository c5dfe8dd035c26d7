#pragma once

#include "Services/Pipeline/PipelineCommand.h"
#include "Services/Pipeline/PipelineCommandExecutor.h"
#include "Services/Process/ProcessRunner.h"

#include <exception>

namespace veltor {

class CancellationToken;

// How the variant-calling steps run one tool command (bcftools pipelines,
// tabix, samtools queries, classification tools): timed through the executor,
// never judged here. Blocking; call on a worker thread.
namespace CallingCommandRunner {

// Runs `command` in the process's current folder with the runner's defaults
// (environment, accepted exit codes, output cap, no timeout) and `processStarted`
// as the process callback, and returns the run's result whatever its exit code.
// Throws CancellationError when `token` is cancelled before the start or while
// the tool ran, and the runner's own error (empty command, launch failure)
// unchanged; none of these is timed (a stopped run's duration would distort the
// command summaries).
ProcessRunner::Result run(const PipelineCommandExecutor& executor, const PipelineCommand& command,
                          const ProcessRunner::ProcessRef& processStarted, const CancellationToken& token);

// The user text for a tool that could not be started: the tool name and a fixed
// sentence; the error goes to the log separately, never into this text.
QString launchFailureMessage(const QString& tool, const std::exception& error);
// The same for an error carried as an exception_ptr (an Outcome's error).
QString launchFailureMessage(const QString& tool, const std::exception_ptr& error);

} // namespace CallingCommandRunner
} // namespace veltor
