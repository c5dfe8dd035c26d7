#pragma once

#include "Services/PipelineStatus/ToolReadiness.h"

#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// The flat input of the status groups. empty() is what is seen before the
// first snapshot is built; the snapshot builder fills every field.
struct PipelineStatusInput {
    bool referenceLibrarySet = false;
    bool outputDirSet = false;          // configured output folder, else the alignment file's folder
    std::optional<QString> bamName;     // only when the loaded file exists
    bool bamIndexed = false;
    bool fastqR1Set = false;            // chosen and existing
    bool fastqR2Set = false;
    std::optional<QString> txtName;     // only when the file exists
    QList<ToolReadiness> coreTools;        // samtools, bcftools, tabix, bgzip, bwa
    QList<ToolReadiness> recommendedTools; // mosdepth, minimap2
    bool referenceVeltorReady = false;  // the default GRCh38 FASTA and its index
    bool dbsnpReady = false;
    bool clinvarReady = false;
    qint64 referenceAssetsReady = 0;
    qint64 referenceAssetsTotal = 0;    // 0 when no counts are known
    qint64 referenceAssetsMissing = 0;
    qint64 referenceAssetsInconsistent = 0;
    qint64 toolsInstalled = 0;
    qint64 toolsTotal = 0;
    bool referenceLibraryReachable = true;
    bool outputDirReachable = true;
    bool tempDirReachable = true;
    bool toolsDirSet = false;
    bool toolsDirReachable = true;

    bool operator==(const PipelineStatusInput&) const = default;

    static const PipelineStatusInput& empty();
};

} // namespace veltor
