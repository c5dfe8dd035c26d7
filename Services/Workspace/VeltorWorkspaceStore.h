#pragma once

#include "Services/Workspace/VeltorWorkspaceSnapshot.h"
#include "Services/Workspace/VeltorWorkspaceStoreError.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <mutex>

namespace veltor {

// A persistent catalogue of projects, their samples and the runs and artifacts
// linked to each sample, kept as one JSON document file.
//
// Every change is written to the file (VeltorRuntime::writeAtomically) before it
// becomes the current document, so a failed write changes nothing. Operations
// on one instance are serialised (any thread; each waits for the one before);
// two instances on the same file are not coordinated and no file lock is held.
// Failures throw VeltorWorkspaceStoreError.
class VeltorWorkspaceStore {
public:
    // A workspace document larger than this is refused unread.
    static constexpr qint64 maximumDocumentBytes = 64 * 1024 * 1024;

    // Loads the document at `path` (absolute); a missing file is a new, empty
    // workspace, written at the first change. Throws unreadableDocument at once
    // for a file that cannot be read or decoded, a FIFO, device or folder, or
    // one over maximumDocumentBytes; the file is then left untouched.
    explicit VeltorWorkspaceStore(QString path);

    const QString& path() const { return m_path; }

    // The current document, its lists in VeltorWorkspaceSnapshot::sorted() order.
    VeltorWorkspaceSnapshot snapshot() const;

    // Inserts the project, or replaces the name and notes of the stored one with
    // its id. The date is kept in whole seconds (as written); empty notes are
    // none. invalidField for a date that cannot be written, fixedField when it
    // differs from the stored project's.
    void upsert(const VeltorProjectRecord& project);

    // Inserts the sample, or replaces the sample identifier and source paths of
    // the stored one with its id. unknownProject when its project is not stored;
    // duplicateSample when another record of the project has its sample
    // identifier; fixedField when project or date differ from the stored
    // record's; invalidField for a date that cannot be written.
    void upsert(const VeltorSampleRecord& sample);

    // Ties the run and its artifacts to the stored sample record
    // `sampleRecordID`; a second call for the same record and run replaces the
    // link's artifact list. unknownSample when the record is not stored.
    void link(const QString& runID, const QList<QUuid>& artifactIDs, const QUuid& sampleRecordID);

private:
    // Writes `document` (sorted) to the file and makes it the current one.
    // Caller holds m_lock.
    void commit(const VeltorWorkspaceSnapshot& document);

    const QString m_path;
    mutable std::mutex m_lock;
    VeltorWorkspaceSnapshot m_document; // guarded by m_lock; always sorted
};

} // namespace veltor
