#pragma once

#include "Services/Pipeline/ArtifactValidator.h"
#include "Services/Pipeline/PipelineCachedStep.h"
#include "Services/Pipeline/PipelineStepCacheDecision.h"
#include "Services/Pipeline/PipelineStepCacheRecord.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

namespace veltor {

// The completed steps of one workflow run, kept in the run's checkpoint file
// ("<sample>_pipeline-checkpoint.json" in the workflow state folder): a JSON
// object from step identifier to record, pretty-printed with sorted keys.
//
// Calls are serialised; the content hashing of outputs runs outside the lock,
// so a decision that is hashing does not hold up another call. Blocking: use
// it from worker threads.
class PipelineStepCacheStore {
public:
    // A checkpoint larger than this is not read (records are a few hundred
    // bytes per step); it is renamed aside and the store starts empty.
    static constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;

    // Loads the checkpoint file; never fails. A missing or unreadable file
    // gives an empty store, at once for a FIFO or device. A damaged file keeps
    // the records that decode and is copied aside (".corrupt-<seconds>") before
    // the next write replaces it. Without `storePath` the records live in memory only.
    PipelineStepCacheStore(std::optional<QString> storePath, ArtifactValidator validator);

    // hit(outputs) when the step's record has the same fingerprint and output
    // list and every output is unchanged (re-hashed) and valid; stale(reason)
    // when a record exists but cannot be trusted; miss when there is none.
    // Throws only CancellationError, when `token` is cancelled while hashing.
    PipelineStepCacheDecision decision(const PipelineCachedStep& step,
                                       const CancellationToken& token = CancellationToken::none()) const;

    // Fingerprints the outputs with their content and records the step, then
    // rewrites the checkpoint file atomically. Throws VeltorPipelineError
    // (invalidArtifact) when an output cannot be fingerprinted, leaving the
    // store unchanged; throws the write's error when the file cannot be
    // written, the record then staying in memory for this run.
    void markCompleted(const PipelineCachedStep& step, const QDateTime& completedAt);

    std::optional<PipelineStepCacheRecord> record(const QString& stepID) const;
    const std::optional<QString>& storePath() const { return m_storePath; }

private:
    void persistLocked() const;

    std::optional<QString> m_storePath;
    ArtifactValidator m_validator;
    mutable std::mutex m_mutex;
    QMap<QString, PipelineStepCacheRecord> m_records;
};

} // namespace veltor
