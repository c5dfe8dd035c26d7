#pragma once

#include <QString>

namespace veltor {

// The names and banner lines of the VCF post-processing steps: derived file
// names beside an input VCF and the German opening and closing log lines.
// Pure; touches no file.
namespace VCFStepNaming {

// "1 Datei", "2 Dateien".
QString fileCount(qsizetype files);
// "── <title> (<file count>) " followed by `ruleLength` box-drawing characters.
QString openingLine(const QString& title, qsizetype files, int ruleLength);
// "── <text> " followed by `ruleLength` box-drawing characters.
QString closingLine(const QString& text, int ruleLength);

// The input's file name with every ".vcf.gz" replaced by `suffix`
// ("S_variants.vcf.gz", "_filtered.vcf.gz" -> "S_variants_filtered.vcf.gz").
QString derivedFileName(const QString& inputFileName, const QString& suffix);
// The file name without its last two extensions ("S_variants.vcf.gz" ->
// "S_variants"): the sample part of a working folder's path.
QString workingSampleID(const QString& inputFileName);
// The statistics report's name: every ".vcf.gz", then every remaining ".vcf",
// replaced by "_stats.txt" ("S1_variants.vcf.gz" -> "S1_variants_stats.txt").
QString statisticsFileName(const QString& vcfFileName);

} // namespace VCFStepNaming
} // namespace veltor
