#pragma once

#include <QString>

#include <optional>

namespace veltor {

// The read counts in fastp's verbose output, and how a count is written for the
// user. No state; any thread.
namespace FastpProgress {

// The count of one output line: "Read1: loaded 2.5M reads" (paired input),
// "loaded 1M reads" (single-end input), "reads processed: 3K" or
// "processed reads: 42"; a decimal comma reads like a point, "m"/"k" scale by
// a million/thousand. None for a line with a percent sign, a count with
// thousands separators, a number that does not read, or one beyond 64 bits.
std::optional<qint64> verboseReadCount(const QString& line);

// "999 Reads", "1 Tsd Reads", "12 Mio Reads".
QString formatReads(qint64 count);

} // namespace FastpProgress

} // namespace veltor
