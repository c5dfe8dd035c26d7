#pragma once

#include "Services/Pipeline/PipelineCommand.h"
#include "Services/Process/ProcessRunner.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace veltor::KrakenBrackenClassification {

// The optional read classification of the EBV analysis: the reads of the EBV
// contig go through Kraken2 and, when a database for their length exists,
// Bracken. Every way it can fail ends in a status text, never in an error of
// the caller. Blocking; call on a worker thread.

struct Result {
    // Present once Kraken2 ran and its report holds a valid classification;
    // it lies in the working folder, which the caller then owns.
    std::optional<QString> krakenReport;
    // Present only when Bracken ran and its table passed validation.
    std::optional<QString> brackenOutput;
    QString kraken2Status;
    QString brackenStatus;
    bool operator==(const Result&) const = default;

    // The working folder that holds the returned files (none without a report).
    std::optional<QString> workingFolder() const;
};

struct Request {
    std::optional<QString> kraken2;  // executable, none when not installed
    std::optional<QString> bracken;  // executable, none when not installed
    std::optional<QString> database; // a valid Kraken2 database folder, or none
    QString alignment;               // BAM or CRAM
    std::optional<QString> reference;
    QString contig;
    QString samtools;
    QString tempDirectory;
    QString stem; // the sample name followed by "_EBV"
    // Read anew for every command that takes it; values below 1 count as 1.
    std::function<int()> threads;
};

// Runs one tool command and returns its result whatever the exit code; throws
// CancellationError or a launch error. The runner clears the operation's
// process binding after the run.
using ToolRunner = std::function<ProcessRunner::Result(const PipelineCommand&)>;
// Throws CancellationError when the task is cancelled or the operation cancelling.
using CancellationCheck = std::function<void()>;
using LogLine = std::function<void(const QString&)>;

// The whole classification (see the outcome table of the status texts in the
// .cpp). The working folder is removed on every outcome without a report.
Result run(const Request& request, const ToolRunner& runTool, const CancellationCheck& checkCancelled,
           const LogLine& log);

// Whether `folder` holds a Kraken2 database: not a link, and its three
// database files "hash.k2d", "opts.k2d" and "taxo.k2d" directly inside, each a
// non-empty regular file (Kraken2 reads them from exactly there). Never blocks
// on a special file.
bool isValidDatabaseFolder(const QString& folder);

// The database to use: with KRAKEN2_DB set (`environmentValue`), that folder
// when valid, else none, and the library is not consulted; otherwise the first
// valid candidate folder of the reference library ("Kraken2", "Kraken2DB",
// "kraken2", "kraken_db", "viral_kraken2" below the library and below its
// "Kraken2" folder), or none.
std::optional<QString> databaseFolder(const std::optional<QString>& environmentValue,
                                      const std::optional<QString>& referenceLibrary);

// Fixed status texts the summary stores verbatim.
namespace Status {
inline const QString done = QStringLiteral("ausgeführt");
inline const QString cancelled = QStringLiteral("abgebrochen");
} // namespace Status

} // namespace veltor::KrakenBrackenClassification
