#pragma once

#include "Models/MarkdupReport.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace veltor {

// Reads the statistics file samtools markdup writes with -f: one "KEY: value"
// per line ("READ: 10", "DUPLICATE TOTAL: 4", ...). No state; any thread;
// never throws.
namespace MarkdupReportParser {

// The report files are a few hundred bytes; anything far larger is not one.
inline constexpr qint64 maxReportBytes = 1 << 20;

// The report in `bytes`, or none when they are not UTF-8 text, lack "READ" or
// "EXAMINED", carry a negative count, or their duplicate sums leave the 64-bit
// range. Lines are split at line feeds only; a line's key is the text before
// its first colon, its value the rest, both trimmed of blanks and tabs; a value
// that is no plain decimal integer (thousands separators, a carriage return)
// leaves its key unset. A later line with the same key wins. "DUPLICATE TOTAL"
// is used as written; without it the pair, single and non-primary duplicates
// are summed. The optical count sums all four optical keys.
std::optional<MarkdupReport> parse(QByteArrayView bytes);

// parse() of the regular file at `path` (links followed) of at most
// maxReportBytes; none at once for a missing file, a FIFO, a device, a folder
// or a larger file.
std::optional<MarkdupReport> parseFile(const QString& path);

} // namespace MarkdupReportParser
} // namespace veltor
