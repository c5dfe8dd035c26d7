#pragma once

#include <QString>

namespace veltor {

// Sample identifiers as they prefix a run's output names.
namespace SampleIDResolver {

// Blanks and line breaks trimmed; letters, digits, "-", "_" and "." kept;
// every other character becomes "_", never two "_" in a row. May be empty.
QString sanitizeOverride(const QString& text);

// The identifier of an R1 FASTQ file: the name without its extension (and a
// "fastq"/"fq" one before it), without a read-1 ending ("_R1", ".1",
// "_R1_001" ...), and then without a lane ending "_L001" unless other lane
// files of the sample lie beside it; sanitised, "sample" when nothing is left.
QString fromFASTQ(const QString& r1Path);

// The identifier of an alignment file: its name without the extension and
// without a processing suffix ("_sorted", ".markdup", "_dedup" ...); sanitised,
// "sample" when nothing is left.
QString fromBAM(const QString& bamPath);

// Every character but letters, digits, "-" and "_" becomes "_" (HLA*LA uses
// the identifier as a folder and file name).
QString sanitizeForHLALA(const QString& sampleID);

} // namespace SampleIDResolver

} // namespace veltor
