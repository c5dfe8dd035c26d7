#pragma once

#include "Services/Core/EnumCoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace veltor {

class CancellationToken;

// The offset of a FASTQ file's base qualities: 33 (current data), 64 (old
// Illumina data) or not decidable from the sample.
enum class FASTQQualityEncoding { phred33, phred64, undetermined };

template <> struct EnumCases<FASTQQualityEncoding> {
    static constexpr std::array values{
        std::pair{FASTQQualityEncoding::phred33, std::string_view("phred33")},
        std::pair{FASTQQualityEncoding::phred64, std::string_view("phred64")},
        std::pair{FASTQQualityEncoding::undetermined, std::string_view("undetermined")},
    };
};

// Sampling and classifying the first records of a FASTQ file, in process. No
// state; any thread.
namespace FASTQQualitySample {

// Records sampled (4 lines each) and the most bytes a sample may hold.
inline constexpr int sampleRecords = 1000;
inline constexpr qint64 maxSampleBytes = 32 * 1024 * 1024;

// The first `records` × 4 lines of the file (each with its line feed), gzip
// members inflated (a plain file is read as it is, whatever its name); at most
// `maxBytes`. A damaged compressed stream ends the sample where it broke.
// Throws PosixError when the path is no regular file or cannot be opened (a
// FIFO or device fails at once), CancellationError when `token` is cancelled.
QByteArray read(const QString& path, int records, qint64 maxBytes, const CancellationToken& token);

// The non-empty 4th, 8th, 12th … lines of `text` (split at line feeds, empty
// lines counted; carriage returns at a line's end are not part of it).
QList<QByteArray> qualityLines(QByteArrayView text);

// Over all bytes of all lines: smallest byte ≤ 58 (':') gives phred33; smallest
// ≥ 64 ('@') with largest > 74 ('J') gives phred64; anything else, and no
// lines, undetermined.
FASTQQualityEncoding classify(const QList<QByteArray>& qualityLines);

} // namespace FASTQQualitySample

} // namespace veltor
