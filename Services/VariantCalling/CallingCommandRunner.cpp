#include "Services/VariantCalling/CallingCommandRunner.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"

#include <stdexcept>

namespace veltor::CallingCommandRunner {

ProcessRunner::Result run(const PipelineCommandExecutor& executor, const PipelineCommand& command,
                          const ProcessRunner::ProcessRef& processStarted, const CancellationToken& token)
{
    token.throwIfCancelled();
    // Every path in a calling command is absolute, so no working folder; output
    // is read from the result, not streamed.
    PipelineRunContext context;
    context.processRef = processStarted;
    PipelineCommandResult result = executor.run(command, context, token, /*failOnNonZeroExit=*/false);
    // A result of a run the user cancelled must not be acted upon.
    token.throwIfCancelled();
    return std::move(result.processResult);
}

QString launchFailureMessage(const QString& tool, const std::exception& error)
{
    return TechnicalToolFailurePresentation::launchFailureMessage(tool, error);
}

QString launchFailureMessage(const QString& tool, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return launchFailureMessage(tool, e);
    } catch (...) {
        return launchFailureMessage(tool, std::runtime_error("unknown"));
    }
}

} // namespace veltor::CallingCommandRunner
