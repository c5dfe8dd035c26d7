#pragma once

#include "Services/Artifacts/VeltorArtifactRecord.h"

#include <QList>

namespace veltor {

// One page of a search, in display order.
struct ArtifactIndexPage {
    QList<VeltorArtifactRecord> records{};
    qint64 totalCount = 0; // matches before paging
    qint64 offset = 0;     // as used (clamped)
    qint64 limit = 0;      // as used (at least 1)

    bool operator==(const ArtifactIndexPage&) const = default;
};

} // namespace veltor
