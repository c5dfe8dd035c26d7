#pragma once

#include "Services/Pipeline/PipelineResumeIdentitySnapshot.h"

#include <QFuture>
#include <QStringList>

namespace veltor {

// Takes the resume identity of a run: inputs by size and time (or by content
// with strong hashing), tools and references with a path always by content.
// Items that cannot be fingerprinted are left out, so the steps that need
// them simply run again. Blocking (content hashing): call from a worker
// thread. Nothing here fails.
namespace PipelineResumeIdentityCapture {

PipelineResumeIdentitySnapshot capture(const QStringList& inputPaths, const QList<ManifestToolVersion>& tools,
                                       const QList<ManifestReferenceVersion>& references,
                                       const QMap<QString, QString>& parameters, bool strongInputHashing);

// One fingerprint per distinct standardised path (the first path as given
// wins), sorted by path; unreadable items and non-files left out.
QList<PipelineFileFingerprint> captureFiles(const QStringList& paths, bool strongHashing);

// First entry per id; the version trimmed (absent when blank); tools without
// an executable that can be fingerprinted left out; the executable's path and
// digest recorded. Sorted by id.
QList<ManifestToolVersion> captureTools(const QList<ManifestToolVersion>& tools);

// First entry per id; a reference with a path is kept with that file's
// digest (left out when it has none); one without path only when it carries
// some metadata. Sorted by id.
QList<ManifestReferenceVersion> captureReferences(const QList<ManifestReferenceVersion>& references);

// "version:<v>|sha256:<d>", present parts only.
QString toolIdentity(const ManifestToolVersion& tool);
// "version:<v>|sha256:<d>|source:<s>|release:<r>", present parts only.
QString referenceIdentity(const ManifestReferenceVersion& reference);

} // namespace PipelineResumeIdentityCapture

// The content digests of a run's inputs, computed in the background while the
// steps work, and handed over only where each file is unchanged since the
// start snapshot. Copies share the one hashing task, which is not cancelled
// with the run (it ends when every input has been read).
class PipelineDeferredInputHash {
public:
    // Starts hashing `inputPaths` at once, at low priority.
    static PipelineDeferredInputHash start(const QStringList& inputPaths,
                                           const QList<PipelineFileFingerprint>& startSnapshot);

    // Waits for the hashing, then keeps each digested fingerprint whose path
    // is in the start snapshot with the same size and time, and whose file
    // (through links: the target's) still has that size and time now. Every
    // call shares the one result. Throws CancellationError when `token` is
    // cancelled while it waits; the hashing itself goes on.
    QList<PipelineFileFingerprint>
    verifiedFingerprints(const CancellationToken& token = CancellationToken::none()) const;

    const QList<PipelineFileFingerprint>& startSnapshot() const { return m_startSnapshot; }
    bool isFinished() const { return m_task.isFinished(); }

private:
    QList<PipelineFileFingerprint> m_startSnapshot;
    QFuture<QList<PipelineFileFingerprint>> m_task;
};

} // namespace veltor
