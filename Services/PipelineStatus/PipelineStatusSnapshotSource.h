#pragma once

#include "Services/PipelineStatus/PipelineReferenceResourceRequest.h"
#include "Services/PipelineStatus/VariantReadinessCard.h"
#include "Services/Suite/Foundation/ReferenceLibraryStatus.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace veltor {

// Everything a status snapshot is built from, assembled on the GUI thread and
// copied to the builder. Two sources differing in any field (the reference
// revision included) are different requests.
struct PipelineStatusSnapshotSource {
    std::optional<QString> sampleNameOverride;
    std::optional<QString> bamURL;
    std::optional<QString> bamName;
    bool bamIndexed = false;
    std::optional<QString> fastqR1URL;
    std::optional<QString> fastqR2URL;
    std::optional<QString> txtURL;
    std::optional<QString> referenceLibraryURL;
    std::optional<ReferenceLibraryStatus> referenceLibraryStatusSnapshot;
    std::optional<QString> outputDirectoryURL;           // the effective output folder
    std::optional<QString> configuredOutputDirectoryURL; // the one the user set
    QString tempDirectoryURL;
    std::optional<QString> toolsDirectoryURL;
    ToolPaths toolPaths;
    bool referenceVeltorReady = false;
    bool dbsnpReady = false;   // the "dbsnp" card is ready
    bool clinvarReady = false; // the "clinvar" card is ready
    QMap<QString, VariantReadinessCard> variantReadiness; // empty without a library folder
    QList<PipelineReferenceResourceRequest> referenceResourceRequests;
    std::optional<QString> microarrayDirectoryURL;
    QSet<QString> officialMicroarrayPanelFilenames;
    qint64 referenceRevision = 0;

    bool operator==(const PipelineStatusSnapshotSource&) const = default;
};

} // namespace veltor
