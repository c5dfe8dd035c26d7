#pragma once

#include "Services/Artifacts/VeltorArtifactStatus.h"

#include <QSet>
#include <QString>

#include <optional>
#include <set>

namespace veltor {

// A search of the artifact library: free text over names, tags and notes,
// exact filters, and the page wanted.
struct ArtifactIndexQuery {
    QString text{};
    std::optional<QString> sampleID{};
    std::optional<QString> runID{};
    QSet<QString> kinds{};                     // empty: any kind
    std::set<VeltorArtifactStatus> statuses{}; // empty: any status
    qint64 offset = 0;
    qint64 limit = 100;

    bool operator==(const ArtifactIndexQuery&) const = default;
};

} // namespace veltor
