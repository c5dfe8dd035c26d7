#pragma once

#include "Services/Pipeline/PipelineStepFingerprint.h"

#include <QDateTime>
#include <QStringList>

namespace veltor {

// One completed step as the checkpoint file keeps it.
struct PipelineStepCacheRecord {
    QString stepID{};
    PipelineStepFingerprint fingerprint{};
    QStringList outputPaths{};
    QDateTime completedAt{};
    // One fingerprint with digest per output, in output order; absent in
    // records written before provenance was kept.
    std::optional<QList<PipelineFileFingerprint>> outputFingerprints{};

    bool operator==(const PipelineStepCacheRecord&) const = default;

    // Keys "stepID", "fingerprint", "outputPaths", "completedAt" (seconds since
    // 2001-01-01 UTC, with fraction) and "outputFingerprints" (only when
    // present). Throws JsonDecodeError.
    QJsonObject toJson() const;
    static PipelineStepCacheRecord fromJson(const QJsonObject& object);
};

} // namespace veltor
