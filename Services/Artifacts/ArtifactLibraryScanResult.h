#pragma once

#include "Services/Artifacts/VeltorArtifactRecord.h"
#include "Services/Exchange/KXRunDocument.h"

#include <QList>
#include <QMap>
#include <QString>

namespace veltor {

// What a scan found: the records in scan order, and each record's run
// document keyed by the record identifier's upper-case UUID text.
struct ArtifactLibraryScanResult {
    QList<VeltorArtifactRecord> records{};
    QMap<QString, KXRunDocument> runDocuments{};

    bool operator==(const ArtifactLibraryScanResult&) const = default;
};

} // namespace veltor
