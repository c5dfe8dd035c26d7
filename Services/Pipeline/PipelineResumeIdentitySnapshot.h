#pragma once

#include "Services/Pipeline/ManifestReferenceVersion.h"
#include "Services/Pipeline/ManifestToolVersion.h"
#include "Services/Pipeline/PipelineFileFingerprint.h"

#include <QList>
#include <QMap>
#include <QString>

namespace veltor {

// What a workflow run records of its own identity at the start: one
// fingerprint per distinct input (sorted by path), the identity texts of its
// tools and references, its parameters, and the captured tool and reference
// lists (sorted by identifier) for the run manifest.
struct PipelineResumeIdentitySnapshot {
    QList<PipelineFileFingerprint> inputFingerprints{};
    QMap<QString, QString> toolVersions{};
    QMap<QString, QString> referenceVersions{};
    QMap<QString, QString> parameters{};
    QList<ManifestToolVersion> tools{};
    QList<ManifestReferenceVersion> references{};

    bool operator==(const PipelineResumeIdentitySnapshot&) const = default;
};

} // namespace veltor
