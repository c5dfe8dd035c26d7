#pragma once

#include "Models/BAMChromosomeStats.h"
#include "Models/FlagstatData.h"
#include "Models/MarkdupReport.h"
#include "Models/VeltorBuild.h"
#include "Services/Analysis/PGx/SNPFileFingerprint.h"
#include "Services/Analysis/SampleQC/BAMBodyStats.h"
#include "Services/Analysis/SampleQC/MosdepthSummary.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace veltor {

// The one alignment file (BAM or CRAM) loaded into the workspace. A plain value:
// the workspace fills it from the file's header, index and statistics in the
// background and replaces it as a whole when something changes.
struct BAMFile {
    // Only the file and its format have no default; the creators set isCRAM
    // when the file's extension, lower-cased, is "cram".
    BAMFile(QUrl url, bool isCRAM) : url(std::move(url)), isCRAM(isCRAM) {}

    QUrl url;
    bool isCRAM;
    bool useChrPrefix = true; // contig names carry the "chr" prefix
    QString mtName;           // the header's mitochondrial contig; empty when it names none
    QString referenceVeltor;  // the reference assembly's name as shown to the user
    VeltorBuild build = VeltorBuild::unknown;
    QString avgReadDepth; // display texts
    QString bioGender;
    QString fileContent;
    QString fileStats;
    bool isIndexed = false; // a .bai or .crai exists
    bool isAligned = true;
    bool isPaired = false;
    std::optional<QUrl> referenceFile; // the FASTA that decodes a CRAM
    qint64 sequenceCount = 0;          // reference sequences in the header
    std::optional<FlagstatData> flagstat;
    std::optional<BAMBodyStats> bodyStats;
    qint64 mappedReads = 0;
    std::optional<MarkdupReport> markdupReport;
    QList<BAMChromosomeStats> chromosomeStats; // one per contig, in header order
    std::optional<MosdepthSummary> mosdepthSummary;
    std::optional<SNPFileFingerprint> mosdepthInputFingerprint;     // the file the summary was computed from
    std::optional<SNPFileFingerprint> mosdepthReferenceFingerprint; // the reference it was computed with

    bool operator==(const BAMFile&) const = default;

    // The file name of url.
    QString displayName() const;
    // The mitochondrial contig: mtName when set, else "chrM" or "MT" by prefix.
    QString chrMT() const;
    // The Y contig: "chrY" or "Y" by prefix.
    QString chrY() const;
    // The size of the file at url as "1.50 GB" (at least 2^30 bytes) or "5 MB",
    // with a decimal point whatever the locale; "-" when the size cannot be read
    // (missing file, not a regular file, not a local URL). Reads the file system;
    // links are followed, so a linked file shows the size of its target.
    QString fileSizeFormatted() const;
};

} // namespace veltor
