#pragma once

#include "Services/Core/Error.h"
#include "Services/Pipeline/PipelineCommand.h"
#include "Services/Pipeline/VariantCallerConfig.h"

#include <optional>

namespace veltor {

// The commands of the variant-file work: indexing, consensus, annotation,
// filtering, export, liftover, calling pipelines and the EBV analysis tools.
// Tool arguments are absolute executable paths, locations file-system paths.
// Builds only; the callers run the commands and judge their results.
namespace VCFCommandBuilder {

// A calling pipeline could not be assembled.
class BuilderError final : public Error {
public:
    enum class Case { invalidPipeline };
    explicit BuilderError(Case errorCase = Case::invalidPipeline) : m_case(errorCase) {}
    Case errorCase() const { return m_case; }
    QString errorDescription() const override;
    bool operator==(const BuilderError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

PipelineCommand tabixIndexCommand(const QString& tabix, const QString& vcf);
// The consensus FASTA of the VCF's one sample; a VCF without a sample or with
// several ends the script with status 2 before the consensus runs.
PipelineCommand consensusFastaCommand(const QString& bcftools, const QString& reference, const QString& vcf,
                                      const QString& outputFASTA);
// Sets CHROM:POS:REF:ALT identifiers where a record has none.
PipelineCommand fallbackIDAnnotateCommand(const QString& bcftools, const QString& inputVCF, const QString& outputVCF);
PipelineCommand queryVariantsForTSVCommand(const QString& bcftools, const QString& vcf);
PipelineCommand kraken2ClassificationCommand(const QString& kraken2, const QString& database, const QString& inputFASTQ,
                                             const QString& output, const QString& report, qint64 threads);
PipelineCommand qualityFilterCommand(const QString& bcftools, const QString& inputVCF, const QString& outputVCF,
                                     const VariantCallerConfig& config, const std::optional<QString>& header);
PipelineCommand softFilterCommand(const QString& bcftools, const QString& inputVCF, const QString& outputVCF,
                                  const VariantCallerConfig& config, const std::optional<QString>& header);
PipelineCommand normalizeCommand(const QString& bcftools, const QString& reference, const QString& inputVCF,
                                 const QString& outputVCF);
PipelineCommand dbsnpAnnotateCommand(const QString& bcftools, const QString& dbsnp, const QString& inputVCF,
                                     const QString& outputVCF);
PipelineCommand statsCommand(const QString& bcftools, const QString& vcf);
PipelineCommand concatCommand(const QString& bcftools, const QString& fileListPath, const QString& outputVCF,
                              qint64 threads);
PipelineCommand verifyBamID2SampleQCCommand(const QString& verifyBamID2, const QString& bam, const QString& reference,
                                            const QString& outputPrefix, const QString& svdPrefix, qint64 threads);
PipelineCommand ebvMosdepthCoverageCommand(const QString& mosdepth, const QString& bam,
                                           const std::optional<QString>& reference, const QString& contigBED,
                                           const QString& prefix, qint64 threads);
PipelineCommand brackenEstimateCommand(const QString& bracken, const QString& database, const QString& krakenReport,
                                       const QString& output, qint64 readLength, const QString& level);
// Empty region texts are left out.
PipelineCommand bamRegionExtractionCommand(const QString& samtools, const QString& bam,
                                           const std::optional<QString>& reference, const QStringList& regions,
                                           const QString& outputBAM, qint64 threads);

// bcftools +liftover | bcftools sort; the source reference is optional.
PipelineCommand liftoverSortedPipeline(const QString& bcftools, const QString& inputVCF, const QString& chain,
                                       const std::optional<QString>& sourceReference, const QString& targetReference,
                                       const QString& rejectVCF, const QString& sortTempPrefix,
                                       const QString& outputVCF);

// mpileup | call over one region. Throws BuilderError.
PipelineCommand regionVariantCallingPipeline(const QString& bcftools, const QString& region, const QString& ploidy,
                                             const QString& bam, const QString& reference, const QString& outputVCF,
                                             qint64 threads, bool skipIndels);
// The regional pipeline on the EBV contig, haploid. Throws BuilderError.
PipelineCommand ebvVariantCallingPipeline(const QString& bcftools, const QString& bam, const QString& reference,
                                          const QString& outputVCF, qint64 threads, const QString& contig,
                                          bool skipIndels);
// mpileup -R <targets> | call, labelled in the display name. With both a
// ploidy file and a samples file those replace --ploidy. Throws BuilderError.
PipelineCommand targetsVariantCallingPipeline(const QString& bcftools, const QString& targetsFile,
                                              const QString& ploidy, const QString& bam, const QString& reference,
                                              const QString& outputVCF, qint64 threads, bool variantsOnly,
                                              const QString& label, const std::optional<QString>& ploidyFile,
                                              const std::optional<QString>& samplesFile, bool skipIndels);
// Calling over the whole assembly, or one region; each stage gets half the
// threads. Throws BuilderError, also for an empty region.
PipelineCommand wholeVeltorVariantCallingPipeline(const QString& bcftools, const QString& bam,
                                                  const std::optional<QString>& reference, const QString& outputVCF,
                                                  qint64 threads, bool skipIndels, bool includeGenotypeEvidence,
                                                  const std::optional<QString>& region);
// samtools view <contig> | samtools fastq > output.
PipelineCommand ebvReadFastqCommand(const QString& samtools, const QString& bam,
                                    const std::optional<QString>& reference, const QString& contig,
                                    const QString& outputFASTQ, qint64 threads);

// The option and the reference for a CRAM file with a known reference; empty
// otherwise ("-T" for samtools, "--fasta" for mosdepth).
QStringList cramReferenceArguments(const QString& optionName, const QString& bam,
                                   const std::optional<QString>& reference);

// The IDs of the "##contig=<" lines of a VCF header, in header order.
QStringList headerContigNames(const QString& header);

} // namespace VCFCommandBuilder
} // namespace veltor
