// The launch-and-capture core: one tool run from launch to result.
#include "Services/Process/ProcessRunner.h"

#include "Platform/ChildProcess.h"
#include "Services/Process/LineBuffer.h"
#include "Services/Process/ManagedProcessLaunch.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Process/ProcessEnvironment.h"
#include "Services/Process/ProcessOutputPump_p.h"
#include "Services/Process/ProcessRunRecorder_p.h"
#include "Services/Process/ProcessRunnerCancellationState.h"
#include "Services/Process/ProcessRunnerTimeoutGuard.h"
#include "Services/Process/SharedPipeCollector.h"

#include <array>

namespace veltor {

using detail::OutputStream;

ProcessRunner::Result ProcessRunner::runCapturedProcess(CapturedRun& run)
{
    ChildProcess& process = *run.process;
    detail::ProcessOutputPump& pump = *run.pump;
    detail::ProcessRunRecorder& recorder = *run.recorder;
    OwnedProcessGroup& group = *run.processGroup;
    const Options& options = run.options;
    const QString toolPath = run.command.value(0);

    ProcessEnvironment::Environment environment = ProcessEnvironment::makeProcessEnvironment();
    for (auto it = options.environment.cbegin(); it != options.environment.cend(); ++it)
        environment.insert(it.key(), it.value());

    process.setExecutable(toolPath);
    process.setArguments(run.command.mid(1));
    process.setWorkingDirectory(run.workingDirectory);
    process.setEnvironment(environment);
    process.setStandardOutput(pump.writeEnd(OutputStream::standardOutput));
    process.setStandardError(pump.writeEnd(OutputStream::standardError));

    std::array<SharedPipeCollector, 2> collectors{
        SharedPipeCollector(options.maxBufferedOutputBytes),
        SharedPipeCollector(options.maxBufferedErrorBytes, SharedPipeCollector::Keep::headAndTail)};
    std::array<LineBuffer, 2> lineBuffers;
    const bool wantsLines = static_cast<bool>(options.onLine);
    const auto slot = [](OutputStream stream) { return stream == OutputStream::standardOutput ? 0 : 1; };

    // An exception from a caller's callback stops the run; it is rethrown once
    // the process is gone and reaped, so nothing is left running behind it.
    std::exception_ptr callbackError;
    const auto failCallback = [&] {
        if (!callbackError)
            callbackError = std::current_exception();
        group.terminate();
    };
    const auto deliver = [&](const QStringList& lines) {
        for (const QString& line : lines) {
            if (callbackError)
                return;
            const QString trimmed = detail::trimControlAndFormat(line);
            if (trimmed.isEmpty())
                continue;
            try {
                options.onLine(trimmed);
            } catch (...) {
                failCallback();
            }
        }
    };
    const detail::ProcessOutputPump::ChunkHandler handler = [&](OutputStream stream, QByteArrayView chunk) {
        recorder.archive(chunk, stream);
        collectors[slot(stream)].append(chunk);
        if (wantsLines)
            deliver(lineBuffers[slot(stream)].append(chunk));
    };

    try {
        ManagedProcessLaunch::prepare(process);
        process.launch();
    } catch (...) {
        pump.closeWriteEnds();
        const std::exception_ptr error = std::current_exception();
        recorder.launchFailed(error);
        const std::exception_ptr mapped = mapRunError(error, toolPath);
        recorder.recordLaunchFailed(run.startTime, QDateTime::currentDateTimeUtc(), mapped);
        std::rethrow_exception(mapped);
    }

    recorder.didStart(process.pid());
    // Our copies of the write ends must go before anything can block, or the
    // end of the tool's output would never be seen.
    pump.closeWriteEnds();
    if (!group.attach(run.process)) {
        // Not ours to own: stop it at once and report what the stopped
        // supervisor gives.
        group.terminate();
    } else {
        recorder.recordStarted(run.startTime);
        const bool cancelledFirst = run.cancellationState->markStarted();
        if (options.processRef) {
            try {
                options.processRef(run.process);
            } catch (...) {
                failCallback();
            }
        }
        if (cancelledFirst)
            group.terminate();
        run.timeoutGuard->arm(run.processGroup);
    }

    try {
        pump.pumpUntilExit(process, handler);
    } catch (...) {
        // The loop itself failed (poll): never leave the tool running.
        run.timeoutGuard->cancel();
        group.forceTerminate();
        process.waitForExit(std::chrono::seconds(10));
        throw;
    }

    run.timeoutGuard->cancel();
    const qint32 status = process.terminationStatus();
    const bool bySignal = process.terminationReason() == ChildProcess::TerminationReason::uncaughtSignal;
    recorder.terminated(process.pid(), status, bySignal);

    pump.drain(handler, [&] { return run.cancellationState->isCancelled() || callbackError; });
    if (wantsLines) {
        deliver(lineBuffers[0].flushRecords());
        deliver(lineBuffers[1].flushRecords());
    }

    Result result(detail::trimLineBreaks(QString::fromUtf8(collectors[0].data())),
                  detail::trimLineBreaks(QString::fromUtf8(collectors[1].data())), status, bySignal,
                  collectors[0].truncated());
    result.errorOutputTruncated = collectors[1].truncated();
    const auto archived = recorder.finishArchive();
    result.outputFiles = archived.files;
    result.outputCaptureError = archived.captureError;
    result.wasCancelled = run.cancellationState->isCancelled();
    result.timedOut = run.timeoutGuard->didTimeOut();
    recorder.outputDrained(result);
    recorder.recordFinished(run.startTime, QDateTime::currentDateTimeUtc(), result,
                            {options.acceptedExitCodes, options.requiredOutputMarkers, options.requiredOutputPattern,
                             options.acceptsAbortSignal});
    if (callbackError)
        std::rethrow_exception(callbackError);
    return result;
}

} // namespace veltor
