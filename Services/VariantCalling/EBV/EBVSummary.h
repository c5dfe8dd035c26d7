#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Pipeline/PipelineCommand.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/VariantCalling/EBV/KrakenBrackenClassification.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace veltor::EBVSummary {

// The EBV summary: one JSON file that states the technical evidence for EBV
// sequence in a sample (reads on the contig, coverage, variant records, the
// optional classification) and is bound to the exact VCF it describes by the
// VCF's SHA-256.

// The record as written ("<sample>_EBV_summary.json"), schema version 2.
struct Report {
    static constexpr qint64 currentSchemaVersion = 2;
    qint64 schemaVersion = currentSchemaVersion;
    QString sourceVCFSHA256;
    QString artifactKind = QStringLiteral("ebvSummary");
    QDateTime createdAt; // UTC, whole seconds
    QString sampleName;
    QString contig;
    qint64 contigLength = 0;
    std::optional<qint64> mappedReads; // with unmappedReads, both or neither
    std::optional<qint64> unmappedReads;
    std::optional<qint64> variantRecords;
    std::optional<qint64> coveredBases; // with coveredFraction, only beside the depths
    std::optional<double> coveredFraction;
    std::optional<double> meanDepthWholeContig; // the three depths: all or none
    std::optional<double> meanDepthCoveredOrRegion;
    std::optional<double> maxDepth;
    QStringList diagnostics;
    std::optional<QString> kraken2Report; // file names only
    std::optional<QString> brackenReport;
    QString kraken2Status;
    QString brackenStatus;
    QString interpretationDE;
    bool operator==(const Report&) const = default;

    QJsonObject toJson() const;
    // Throws JsonDecodeError for a missing or mistyped key.
    static Report fromJson(const QJsonObject& object);
    // Pretty-printed with sorted keys, optional values left out, "/" escaped
    // as "\/" inside strings. Throws JsonDecodeError for an invalid date.
    QByteArray encoded() const;
};

// The fixed German reading aid every summary carries.
const QString& interpretationText();

// The idxstats row of the contig.
struct IdxstatsRow {
    QString contig;
    qint64 length = 0;
    qint64 mappedReads = 0;
    qint64 unmappedReads = 0;
    bool operator==(const IdxstatsRow&) const = default;
};

// mosdepth's figures for the contig; the minimum only takes part in the checks.
struct Coverage {
    std::optional<qint64> coveredBases;
    double meanDepth = 0;
    double minDepth = 0;
    double maxDepth = 0;
    bool operator==(const Coverage&) const = default;
};

// Parsers of tool output and files we did not write. Pure; any thread; never
// throw. Lines break at LF, CR, VT and FF; empty lines are skipped; fields are
// tab-separated with empty fields kept; integers are decimal with an optional
// sign and no blanks; floating-point fields must be plain numbers.

// The first line of `idxstats` with at least four fields naming `contig`
// exactly decides: its length must be at least 1, its read counts at least 0;
// otherwise none (later lines are not tried).
std::optional<IdxstatsRow> parseIdxstatsRow(QByteArrayView idxstats, const QString& contig);
// The contig's length from a FASTA index text: the first line with at least
// two fields naming it decides; none when its length field is no number.
std::optional<qint64> parseFaiLength(QByteArrayView fai, const QString& contig);
// The contig's coverage from mosdepth's summary and, when given, its
// decompressed 1X thresholds table (see the .cpp for every rule).
std::optional<Coverage> parseCoverage(QByteArrayView summary, std::optional<QByteArrayView> thresholds,
                                      const QString& contig, std::optional<qint64> expectedLength);

// The contig's length from the ".fai" beside `reference` (read bounded, never
// blocking on a special file, strict UTF-8); none when unreadable.
std::optional<qint64> referenceContigLength(const QString& reference, const QString& contig);

// The decompressed text of a gzip or BGZF file, inflated in-process as a
// stream, at most `maxBytes` bytes of text; none when the file cannot be read,
// is corrupt, is no regular file or holds more. Throws CancellationError.
inline constexpr qsizetype maxThresholdsBytes = 4 * 1024 * 1024;
std::optional<QByteArray> readGzipText(const QString& path, const CancellationToken& token,
                                       qsizetype maxBytes = maxThresholdsBytes);

// Runs one tool command; result whatever the exit code, throws on a launch
// failure or a cancel (both count as a failed run here).
using ToolRunner = KrakenBrackenClassification::ToolRunner;

struct Request {
    QString vcf;
    QString alignment;
    QString contig;
    std::optional<QString> reference;
    QString samtools;
    QString bcftools;
    QString mosdepth;
    QString sampleName;
    QString summaryPath; // the target file
    QString tempDirectory;
    KrakenBrackenClassification::Result classified;
    std::function<int()> threads; // values below 1 count as 1
};

struct Hooks {
    ToolRunner runTool;
    std::function<void(const QString&)> log;       // one activity-log line
    std::function<void(const QString&)> logOutput; // a tool's error output
    std::function<bool()> gateIsOpen;              // the publish gate
};

// Writes the summary of the EBV VCF to `request.summaryPath` (atomically;
// an earlier file stays untouched when none is written) and returns that path,
// or none: the VCF unreadable or changed between the digests taken before and
// after the tool runs, the gate closed, a write failure (each logged as the
// .cpp says; a closed gate silently). Missing evidence only adds a sentence to
// `diagnostics`. Its private working folder is removed on every way out.
// Blocking; never throws.
std::optional<QString> write(const Request& request, const Hooks& hooks, const CancellationToken& token);

} // namespace veltor::EBVSummary
