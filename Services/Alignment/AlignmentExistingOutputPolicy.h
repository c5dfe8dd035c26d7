#pragma once

#include <QString>

namespace veltor {

// Whether an alignment attempt owns its foreground operation: only when no
// workflow runs it (no run identity) and no workflow run is active.
namespace AlignmentOperationOwnership {
bool isStandalone(bool hasRunIdentity, bool isWorkflowRunActive);
} // namespace AlignmentOperationOwnership

// What an alignment does about a final BAM that already exists at its output
// name. Pure rules, plus the check of that file (which reads it, so it runs
// off the interface thread).
namespace AlignmentExistingOutputPolicy {

enum class Decision {
    runPipeline,        // nothing there: steps 1 to 8
    reuseExistingBAM,   // a standalone run finishes the existing BAM (index, statistics)
    refuseUnverifiedBAM // a workflow neither uses nor changes a file it cannot vouch for
};
Decision decision(bool bamExists, bool isWorkflowRun);

// The state of an existing final BAM and of the index beside it.
enum class ExistingBAM {
    damaged,      // not a regular file, no BGZF end block, or no readable header with references
    indexMissing, // a sound BAM without an index beside it
    indexInvalid, // a sound BAM whose index does not match it or is older than it
    indexUsable   // a sound BAM with a matching, current index
};
// Checks `bam` (the end block, the header's reference count) and `bai`: the
// index must be a complete BAI for the same references and not older than the
// BAM. Reads only the BAM's end and header and the index's tables. Blocking;
// any thread. A FIFO or device is never opened for reading.
ExistingBAM inspect(const QString& bam, const QString& bai);

} // namespace AlignmentExistingOutputPolicy
} // namespace veltor
