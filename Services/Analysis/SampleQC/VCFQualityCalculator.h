#pragma once

#include "Services/Analysis/SampleQC/VCFQualityMetrics.h"

#include <QByteArrayView>

#include <optional>

namespace veltor {

// Reads the quality figures out of a bcftools stats report.
namespace VCFQualityCalculator {

// Byte-level over the report's lines ("\n"), fields split at tabs, lines with
// fewer than four fields ignored: "SN" gives the record, SNP and indel counts
// (by the lower-case key), "TSTV" the transitions and transversions, every
// "PSC" line with six fields adds its alternative-homozygous and heterozygous
// counts. A value that is not a plain decimal integer within 64 bits counts
// as 0; sums saturate. None when fewer than one record is counted. Pure,
// allocation-free, linear in the input.
std::optional<VCFQualityMetrics> parseBcftoolsStats(QByteArrayView report);

// The strict decimal integer of a field: an optional sign, then digits only,
// within 64 bits; none otherwise.
std::optional<qint64> decimalInteger(QByteArrayView field);

} // namespace VCFQualityCalculator
} // namespace veltor
