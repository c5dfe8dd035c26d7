#include "Services/Process/ProcessRunner.h"

#include "Models/VeltorError.h"
#include "Platform/ChildProcess.h"
#include "Platform/PosixError.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Process/ProcessOutputPump_p.h"
#include "Services/Process/ProcessRunRecorder_p.h"
#include "Services/Process/ProcessRunnerCancellationState.h"
#include "Services/Process/ProcessRunnerTimeoutGuard.h"
#include "Services/Process/ShellCommandPipeline.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>

#include <cerrno>
#include <csignal>

namespace veltor {
namespace {

// The exit code a cancelled run reports where no signal tells it.
constexpr qint32 cancelledExitCode = -999;

ProcessRunner::Options fromChecked(const ProcessRunner::CheckedOptions& checked)
{
    ProcessRunner::Options options;
    options.workingDirectory = checked.workingDirectory;
    options.environment = checked.environment;
    options.processRef = checked.processRef;
    options.onLine = checked.onLine;
    return options;
}

} // namespace

ProcessRunner::CapturedRun ProcessRunner::prepareCapturedRun(const QStringList& command,
                                                             const QString& workingDirectory, const Options& options)
{
    CapturedRun run;
    run.process = std::make_shared<ChildProcess>();
    run.command = command;
    run.workingDirectory = workingDirectory;
    run.options = options;
    run.cancellationState = std::make_shared<ProcessRunnerCancellationState>();
    run.timeoutGuard = std::make_shared<ProcessRunnerTimeoutGuard>(options.timeout);
    run.processGroup = std::make_shared<OwnedProcessGroup>();
    run.pump = std::make_shared<detail::ProcessOutputPump>();
    run.runID = QUuid::createUuid();
    run.startTime = QDateTime::currentDateTimeUtc();
    run.recorder = std::make_shared<detail::ProcessRunRecorder>(run.runID, command, workingDirectory);
    return run;
}

ProcessRunner::Result ProcessRunner::run(const QStringList& command, const CancellationToken& token,
                                         const Options& options)
{
    token.throwIfCancelled();
    if (command.isEmpty())
        throw VeltorError(VeltorError::ValidationFailed{QStringLiteral("Kein Kommando übergeben")});

    const QString workingDirectory = options.workingDirectory.value_or(VeltorRuntime::homeDirectory());
    VeltorRuntime::requireContained(workingDirectory);
    CapturedRun run = prepareCapturedRun(command, workingDirectory, options);

    // A cancellation before the start only marks the state; the core then stops
    // the group right after the start. Afterwards the group is stopped here.
    const auto state = run.cancellationState;
    const auto group = run.processGroup;
    const auto recorder = run.recorder;
    const auto pump = run.pump;
    CancellationToken::Registration registration = token.onCancel([state, group, recorder, pump] {
        recorder->requestCancellation(QStringLiteral("task_cancelled"));
        if (state->requestCancellation())
            group->terminate();
        pump->wake();
    });

    Result result = runCapturedProcess(run);
    registration.reset();
    if (token.isCancelled())
        throw CancellationError();
    return result;
}

ProcessRunner::Result ProcessRunner::run(const QStringList& command, const CancellationToken& token)
{
    return run(command, token, Options{});
}

ProcessRunner::Result ProcessRunner::runChecked(const QStringList& command, const CancellationToken& token)
{
    return runChecked(command, token, CheckedOptions{});
}

ProcessRunner::Result ProcessRunner::runChecked(const QStringList& command, const CancellationToken& token,
                                                const CheckedOptions& options)
{
    const Result result = run(command, token, fromChecked(options));
    token.throwIfCancelled();
    return validateExitCode(result, commandString(command));
}

ProcessRunner::Result ProcessRunner::validateExitCode(const Result& result, const QString& command)
{
    if (result.timedOut)
        throw VeltorError(VeltorError::ProcessFailed{command, result.exitCode, QStringLiteral("Zeitüberschreitung")});
    if (result.wasCancelled)
        throw VeltorError(VeltorError::Cancelled{});
    const bool cancellationExit = result.terminatedBySignal ? result.exitCode == SIGINT || result.exitCode == SIGTERM
                                                            : result.exitCode == cancelledExitCode;
    if (cancellationExit)
        throw VeltorError(VeltorError::Cancelled{});
    if (!result.terminatedBySignal && result.exitCode == 0)
        return result;
    throw VeltorError(VeltorError::ProcessFailed{command, result.exitCode, result.combined()});
}

QString ProcessRunner::commandString(const QStringList& command)
{
    QStringList shown;
    shown.reserve(command.size());
    for (const QString& argument : command)
        shown << (argument.contains(u' ') ? u'"' + argument + u'"' : argument);
    return shown.join(u' ');
}

QString ProcessRunner::shellEscape(const QString& text)
{
    return ShellCommandPipeline::quoted(text);
}

std::exception_ptr ProcessRunner::mapRunError(const std::exception_ptr& error, const QString& toolPath)
{
    try {
        std::rethrow_exception(error);
    } catch (const PosixError& posix) {
        // Only when the error is about the tool: a working folder that does not
        // exist must not read as a missing tool.
        if ((posix.code() == ENOENT || posix.code() == EACCES)
            && QDir::cleanPath(posix.path()) == QDir::cleanPath(toolPath)) {
            return std::make_exception_ptr(VeltorError(VeltorError::MissingTool{toolPath}));
        }
    } catch (...) {}
    return error;
}

} // namespace veltor
