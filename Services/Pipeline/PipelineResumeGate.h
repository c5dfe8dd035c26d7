#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Pipeline/PipelineStepCacheStore.h"

#include <QDateTime>
#include <QString>

namespace veltor {

// The single entry through which a workflow run asks whether a step's earlier
// result may be reused, and records completed steps. On top of the step
// cache's answer it refuses truncated block-compressed outputs and BAM files
// whose index does not fit them. One gate per run; blocking, thread-safe.
class PipelineResumeGate {
public:
    // Loads the run's checkpoint file (never fails).
    explicit PipelineResumeGate(const QString& checkpointPath);

    // The store's answer; a hit becomes stale with "BGZF EOF fehlt (<name>)"
    // when a BAM or compressed VCF output is not a complete BGZF file, and
    // with "BAM/BAI-Inhalt nicht valide" when the first BAM's index (for a
    // step that requires indexes) does not match it. A cancelled `token`
    // throws CancellationError while the outputs are hashed, and ends the
    // completeness check as stale; nothing else fails.
    PipelineStepCacheDecision decision(const PipelineCachedStep& step,
                                       const CancellationToken& token = CancellationToken::none()) const;

    // The store's markCompleted; its failures pass through unchanged.
    void markCompleted(const PipelineCachedStep& step, const QDateTime& completedAt);

    const PipelineStepCacheStore& store() const { return m_store; }

private:
    PipelineStepCacheStore m_store;
};

} // namespace veltor
