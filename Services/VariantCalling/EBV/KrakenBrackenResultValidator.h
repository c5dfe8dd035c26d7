#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace veltor::KrakenBrackenResultValidator {

// Strict checks of what Kraken2 and Bracken wrote, so that a truncated or
// foreign file is never taken for a result: one malformed line makes the whole
// text invalid. The texts are UTF-8 bytes; line breaks are line feed, carriage
// return, vertical tab, form feed, U+0085, U+2028 and U+2029. Pure; any thread;
// never throws.

// The number of reads a Kraken2 report (six tab-separated columns: percentage,
// clade reads, direct reads, level code, taxonomy ID, name) assigns to any taxon
// other than the unclassified line (level "U"): the sum of the direct counts.
// None when any line breaks a rule (column count, number ranges, direct count
// above its clade count, repeated taxonomy ID, empty level or name), when there
// are no lines, or when the sum overflows.
std::optional<std::int64_t> classifiedReadCount(QByteArrayView report);

// The most frequent sequence length among the first 1000 complete four-line
// records of a FASTQ excerpt (ties: the shorter). None when a record's header
// lacks "@", its separator lacks "+", its sequence is empty, or no record was
// counted, or when a sequence or quality line holds a non-ASCII byte (no
// FASTQ). A record whose quality differs in length from its sequence (the
// excerpt's cut-off end) ends the count without failing it.
std::optional<std::int64_t> observedReadLength(QByteArrayView fastqExcerpt);

// Whether a Bracken abundance table has its exact seven-column header and at
// least one data line, every data line with a name, a unique positive taxonomy
// ID, a level, non-negative assigned and estimated counts, an integer added
// count and a fraction from 0 to 1.
bool isValidBracken(QByteArrayView table);

// The same checks on files: read bounded and without blocking on a special
// file; a file that cannot be read, is no regular file or exceeds the cap is
// invalid. The FASTQ excerpt is the file's first `fastqExcerptBytes` bytes.
inline constexpr std::int64_t maxTableFileBytes = 64 * 1024 * 1024;
inline constexpr std::int64_t fastqExcerptBytes = 1024 * 1024;
std::optional<std::int64_t> classifiedReadCountOfFile(const QString& reportPath);
std::optional<std::int64_t> observedReadLengthOfFile(const QString& fastqPath);
bool isValidBrackenFile(const QString& tablePath);

} // namespace veltor::KrakenBrackenResultValidator
