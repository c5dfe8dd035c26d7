#include "Services/Pipeline/PipelineCommandExecutor.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Pipeline/VeltorPipelineError.h"

#include <utility>

namespace veltor {

PipelineCommandExecutor::PipelineCommandExecutor(Runner runner, Clock clock, PerformanceSink performanceSink)
    : m_runner(std::move(runner)), m_clock(std::move(clock)), m_performanceSink(std::move(performanceSink))
{}

ProcessRunner::Result PipelineCommandExecutor::runWithProcessRunner(const QStringList& arguments,
                                                                    const std::optional<QString>& workingDirectory,
                                                                    const ProcessRunner::ProcessRef& processRef,
                                                                    const ProcessRunner::LineHandler& onLine,
                                                                    const CancellationToken& token)
{
    ProcessRunner::Options options;
    options.workingDirectory = workingDirectory;
    options.processRef = processRef;
    options.onLine = onLine;
    return ProcessRunner::run(arguments, token, options);
}

PipelineCommandExecutor PipelineCommandExecutor::live(PerformanceSink performanceSink)
{
    return PipelineCommandExecutor(
        &PipelineCommandExecutor::runWithProcessRunner, [] { return std::chrono::system_clock::now(); },
        std::move(performanceSink));
}

PipelineCommandResult PipelineCommandExecutor::run(const PipelineCommand& command, const PipelineRunContext& context,
                                                   const CancellationToken& token, bool failOnNonZeroExit) const
{
    const auto startedAt = m_clock();
    ProcessRunner::Result processResult =
        m_runner(command.arguments, context.workingDirectory, context.processRef, context.onLine, token);
    const auto finishedAt = m_clock();

    PipelineCommandResult result{command, std::move(processResult), PipelineCommandMeasurement{startedAt, finishedAt}};
    if (m_performanceSink) {
        if (const auto event = result.performanceEvent())
            m_performanceSink(*event);
    }
    if (failOnNonZeroExit && !result.processResult.isSuccess())
        throw VeltorPipelineError(VeltorPipelineError::CommandFailed{ProcessRunner::commandString(command.arguments),
                                                                     result.processResult.exitCode,
                                                                     result.processResult.stderrText});
    return result;
}

} // namespace veltor
