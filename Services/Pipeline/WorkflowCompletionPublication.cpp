#include "Services/Pipeline/WorkflowCompletionPublication.h"

namespace veltor {

WorkflowTerminationReason WorkflowCompletionPublication::finalize(WorkflowTerminationReason currentReason,
                                                                  bool allStepsFinished, const Callbacks& callbacks)
{
    using Reason = WorkflowTerminationReason;
    const auto report = [&](std::exception_ptr error) {
        if (callbacks.reportFailure)
            callbacks.reportFailure(error);
    };
    const auto cancellationRequested = [&] {
        return callbacks.isCancellationRequested && callbacks.isCancellationRequested();
    };

    Reason initial = currentReason;
    if (initial == Reason::running)
        initial = allStepsFinished ? Reason::completed : Reason::failed;

    bool manifestFailed = false;
    Reason journalReason = initial;
    try {
        callbacks.writeManifest(initial);
        if (initial == Reason::completed && cancellationRequested())
            journalReason = Reason::cancelled;
    } catch (...) {
        manifestFailed = true;
        report(std::current_exception());
        journalReason = initial == Reason::cancelled ? Reason::cancelled : Reason::failed;
    }

    Reason finalReason = journalReason;
    try {
        if (callbacks.finishJournal)
            finalReason = callbacks.finishJournal(journalReason);
    } catch (...) {
        // Finishing reports its own failures; one that escapes still fails the run.
        report(std::current_exception());
        finalReason = Reason::failed;
    }

    if (finalReason == Reason::completed && cancellationRequested()) {
        try {
            if (callbacks.amendJournal)
                callbacks.amendJournal(Reason::cancelled);
        } catch (...) {
            report(std::current_exception());
        }
        finalReason = Reason::cancelled;
    }

    if (manifestFailed || finalReason != initial) {
        try {
            callbacks.writeManifest(finalReason);
        } catch (...) {
            report(std::current_exception());
        }
    }
    return finalReason;
}

} // namespace veltor
