#pragma once

#include "Services/Batch/BatchQueueError.h"
#include "Services/Batch/BatchQueueSnapshot.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>

namespace veltor {

// A persistent queue of batch runs kept in one JSON document file. One run at a
// time: nextRunnable() hands out the first "queued" entry in queue order, marks
// it "running" and counts the attempt; finish() ends that run. Pausing stops the
// hand-out after the current run; retry() and cancel() act on single entries.
//
// Every change is written to the file (VeltorRuntime::writeAtomically) before it
// becomes the current document, so a failed write changes nothing. Operations
// on one instance are serialised (any thread; each waits for the one before);
// two instances on the same file are not coordinated and no file lock is held.
// Failures throw BatchQueueError.
class BatchRunQueue {
public:
    // A queue document larger than this is refused unread: a million entries
    // stay far below it.
    static constexpr qint64 maximumDocumentBytes = 64 * 1024 * 1024;

    // Loads the document at `storePath` (absolute); a missing file is a new,
    // empty, running queue, written at the first change. Entries that were
    // "running" when the program stopped go back to "queued" (their attempt
    // stays counted), since no run of this instance holds them. Throws
    // unreadableDocument at once for a file that cannot be read or decoded, a
    // FIFO, device or folder, or one over maximumDocumentBytes; the file is then
    // left untouched.
    explicit BatchRunQueue(QString storePath);

    const QString& storePath() const { return m_storePath; }

    // The current document, entries in queue order.
    BatchQueueSnapshot snapshot() const;

    // Appends `items` in their order as "queued" with no attempts (the queue owns
    // state and attempts). All or nothing: duplicateEntry when an id is already
    // in the queue or given twice.
    void enqueue(const QList<BatchRunItem>& items);

    // No entry is handed out until resume(); the running one may finish.
    void pauseAfterCurrent();
    void resume();

    // The entry to run now, already stored as "running" with one more attempt;
    // none while the queue is paused, while an entry is running, or when no
    // entry is "queued".
    std::optional<BatchRunItem> nextRunnable();

    // Ends the run of a "running" entry: "succeeded" or "failed". A run that
    // ends after its entry was cancelled leaves it "cancelled". invalidState for
    // any other state.
    void finish(const QUuid& id, bool succeeded);

    // Puts an entry that ended ("succeeded", "failed", "cancelled") back to
    // "queued" at its place; attempts are counted when it is handed out again.
    // A "queued" entry stays as it is; invalidState for a "running" one.
    void retry(const QUuid& id);

    // Cancels a "queued" or "running" entry (the driver stops a running run and
    // its finish() then changes nothing). A "cancelled" entry stays as it is;
    // invalidState for one that succeeded or failed.
    void cancel(const QUuid& id);

    // unknownEntry: every operation taking an id throws it for an id that is not
    // in the queue.

private:
    // Writes `document` to the file and makes it the current one. Caller holds m_lock.
    void commit(BatchQueueSnapshot document);
    qsizetype indexOf(const QUuid& id) const;

    const QString m_storePath;
    mutable std::mutex m_lock;
    BatchQueueSnapshot m_document; // guarded by m_lock
};

} // namespace veltor
