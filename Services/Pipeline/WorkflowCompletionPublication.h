#pragma once

#include "Services/Pipeline/WorkflowTerminationReason.h"

#include <exception>
#include <functional>

namespace veltor {

// Settles a finished run's final termination reason and the order in which the
// run manifest and the run journal are written, so both state the same reason.
// Holds no state and does no file work: the engine passes its writers.
namespace WorkflowCompletionPublication {

struct Callbacks {
    // Writes the run manifest with the reason's manifest status; may throw.
    std::function<void(WorkflowTerminationReason)> writeManifest;
    // Finishes the journal and returns the reason that stands afterwards.
    std::function<WorkflowTerminationReason(WorkflowTerminationReason)> finishJournal;
    std::function<bool()> isCancellationRequested;
    // Revises a journal finished as completed; may throw.
    std::function<void(WorkflowTerminationReason)> amendJournal;
    // Shows a failed write to the user and the log.
    std::function<void(std::exception_ptr)> reportFailure;
};

// Runs the callbacks one after another and returns the final reason; never
// throws. The manifest is written once, or a second time when the first write
// failed or the final reason differs from the first one.
WorkflowTerminationReason finalize(WorkflowTerminationReason currentReason, bool allStepsFinished,
                                   const Callbacks& callbacks);

} // namespace WorkflowCompletionPublication
} // namespace veltor
