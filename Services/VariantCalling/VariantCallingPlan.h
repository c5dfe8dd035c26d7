#pragma once

#include "Models/BAMFile.h"
#include "Services/Pipeline/PipelineCommand.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The model-free rules of the calling and extraction steps: their commands,
// thread counts, names and the discovery of existing primary VCFs.
namespace VariantCallingPlan {

// ---- Primary calling ----
// Half the profile's thread limit (each of the two stages gets that many), at least 1.
int primaryCallingThreads(int threadLimit);
// bcftools mpileup | bcftools call over all contigs as one pipefail bash
// script, every argument quoted; "-f" only with a reference. Throws
// VCFCommandBuilder::BuilderError for an empty tool path.
PipelineCommand primaryCallingCommand(const QString& bcftools, const QString& alignment,
                                      const std::optional<QString>& reference, const QString& outputVCF, int threads);
// "<sample>_variants.vcf.gz".
QString primaryVCFName(const QString& sampleID);

// ---- Region calling and extraction ----
// The profile's thread limit, at least 1 (not halved).
int regionThreads(int threadLimit);
// The operation tag and the index step's label of a region call.
QString regionCallingTag(const QString& suffix);
QString regionIndexStepLabel(const QString& suffix);
// The contig names as the loaded file spells them; none loaded gives "chrM"/"chrY".
QString mitochondrialContig(const std::optional<BAMFile>& file);
QString yContig(const std::optional<BAMFile>& file);
// "samtools index -@ T <bam>": the index lands beside the BAM under samtools'
// default name (<bam>.bai).
PipelineCommand regionIndexCommand(const QString& samtools, const QString& bam, int threads);

// ---- Discovery ----
// The endings of every VCF that is not a primary call set: regional and EBV
// calls, the post-processing outputs, the liftover outputs and their rejects.
const QStringList& derivedVCFSuffixes();
bool isDerivedOrSpecializedVCF(const QString& fileName);
// The microarray conversions, by their lower-case ending.
bool isMicroarrayConversion(const QString& fileName);
// Of a folder's entry names: the primary VCF candidates (".vcf.gz", exact
// case; no microarray conversion, no derived file), ordered by code point.
QStringList primaryVCFCandidates(const QStringList& entryNames);

} // namespace VariantCallingPlan
} // namespace veltor
