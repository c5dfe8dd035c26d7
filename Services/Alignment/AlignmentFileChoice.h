#pragma once

#include "Models/VeltorBuild.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace veltor {

// The rules for a file the user picks or drops as the workspace's alignment
// file, and for what the background header read derives from it: accepted
// extensions, the file-kind check that keeps special files away from samtools,
// the duplicate-marking report's places and the header summary. No state; any
// thread; only fileKindProblem() touches the file system.
namespace AlignmentFileChoice {

// "bam", "cram", "sam", in this order.
const QStringList& alignmentExtensions();
// "BAM / CRAM / SAM".
QString alignmentTypeName();

// Whether the file name, lower-cased, ends with a point followed by one of
// `allowed` (each taken as written): "Sample.BAM" passes for "bam",
// "sample.bam.txt" does not.
bool hasAllowedExtension(const QString& fileName, const QStringList& allowed);
// "Ungültiges Dateiformat für <type>. Erwartet: .a, .b."
QString invalidFormatMessage(const QString& typeName, const QStringList& allowed);

// Whether the path's last extension, lower-cased, is "cram".
bool isCRAMPath(const QString& path);

// Why the item at `path` cannot be read as an alignment file, or none for a
// regular file (a symbolic link counts by what it names). Asked before samtools
// sees the path: a FIFO would leave it waiting for a writer forever, a device
// would stream endlessly, a folder or a dangling link fails obscurely.
enum class FileKindProblem { missing, folder, specialFile, danglingLink };
std::optional<FileKindProblem> fileKindProblem(const QString& path);
// The localised refusal for a problem, naming the path.
QString fileKindMessage(FileKindProblem problem, const QString& path);

// Where samtools markdup's statistics of the file may lie, in the order tried:
// the path without its last extension + "_markdup.txt"; for a name ending in
// ".markdup.bam" (any case) also the path without both extensions +
// "_markdup.txt".
QStringList markdupReportCandidates(const QString& path);

// The "@SQ" and "@RG" lines (each followed by a tab) of a SAM header text.
struct HeaderLineCounts {
    qint64 sequences = 0;
    qint64 readGroups = 0;
};
HeaderLineCounts countHeaderLines(QStringView header);

// The assembly label of the summary: `referenceLabel` when not empty, else
// the build's label ("hg38 / GRCh38", "hg19 / GRCh37", "hs37d5", "Unbekannt").
QString assemblyLabel(const QString& referenceLabel, VeltorBuild build);

} // namespace AlignmentFileChoice
} // namespace veltor
