#pragma once

#include "Services/Pipeline/AldyArtifacts.h"
#include "Services/Pipeline/AlignmentArtifacts.h"
#include "Services/Pipeline/AlignmentFastpArtifacts.h"
#include "Services/Pipeline/ExpansionHunterArtifacts.h"
#include "Services/Pipeline/KILDAArtifacts.h"
#include "Services/Pipeline/PipelineArtifact.h"
#include "Services/Pipeline/PipelineArtifactValidation.h"
#include "Services/Pipeline/VCFAnnotationArtifacts.h"

#include <QList>

#include <optional>

namespace veltor {

// How the outputs of a pipeline run are named: every step's output files for
// a sample, the index files beside alignments and compressed VCFs, the kind of
// any file name, and whether a finished artifact is usable. Producers and
// readers (resume, collection, reports) take their names from here, so they
// agree by construction. Sample ids and bases are inserted verbatim. Stateless;
// the probes read the file system and never create, move or delete a file.
namespace PipelineArtifactRegistry {

// The sanitised sample id when that is not empty; otherwise the sanitised
// fallback ("sample" when sanitising leaves nothing), or "" for an empty fallback.
QString effectiveSampleBase(const std::optional<QString>& sampleId, const QString& fallback);

// The sample identifier of the R1 FASTQ file.
QString alignmentSampleBase(const QString& r1);
// The run's sample id when there is a run; else the sanitised override when
// not empty; else the identifier of the R1 file.
QString fastpSampleBase(const QString& r1, const std::optional<QString>& runSampleID,
                        const std::optional<QString>& sampleIDOverride);

// "<base>.markdup.bam" and "<base>_markdup.txt" in the output folder.
AlignmentArtifacts alignmentArtifacts(const QString& outputDirectory, const QString& base);
AlignmentArtifacts alignmentArtifacts(const QString& outputDirectory, const QString& r1,
                                      const std::optional<QString>& sampleId);
// Trimmed reads "trimmed_<base>_R1<lane/chunk part><.fastq.gz>" in the
// working folder; "<base>_fastp.html"/".json" in the output folder.
AlignmentFastpArtifacts fastpArtifacts(const QString& outputDirectory, const QString& tempDirectory,
                                       const QString& base, const QString& r1, const std::optional<QString>& r2);
// "<id>_variants.vcf.gz" in the output folder.
QString wholeVeltorVCF(const QString& outputDirectory, const QString& sampleId);
PipelineArtifact wholeVeltorVCFArtifact(const QString& outputDirectory, const QString& sampleId);
// A compressed VCF or BCF that is not an intermediate of the microarray-style export.
bool isAllowedAsWholeVeltorInput(const QString& path);
// Beside the input, its name without two extensions + ".annotated.vcf.gz",
// ".variants.tsv" and ".rsid_tmp.vcf.gz".
VCFAnnotationArtifacts vcfAnnotationArtifacts(const QString& inputVCF);
// "<id>_Aldy_PGx.txt" in the output folder, "<id>_Aldy_PGx.log" in the working folder.
AldyArtifacts aldyArtifacts(const QString& outputDirectory, const QString& sampleId);
AldyArtifacts aldyArtifacts(const QString& outputDirectory, const QString& workingDirectory, const QString& sampleId);
// "<id>_ExpansionHunter.json" in the output folder.
QString expansionHunterFinalJSON(const QString& outputDirectory, const QString& sampleId);
ExpansionHunterArtifacts expansionHunterArtifacts(const QString& outputDirectory, const QString& workingDirectory,
                                                  const QString& sampleId, const QString& catalog);
KILDAArtifacts kildaArtifacts(const QString& outputDirectory, const QString& runDirectory, const QString& sampleId);

// The kind of a file by its name, without regard to case.
PipelineArtifactKind artifactKind(const QString& path);

// The preferred index (P.bai, P.crai, P.tbi); for kinds without an index the
// artifact's own path with kind `unknown`.
PipelineArtifact indexArtifact(const PipelineArtifact& artifact);
// The preferred index; none for kinds without an index.
std::optional<PipelineArtifact> primaryIndexArtifact(const PipelineArtifact& artifact);
// The possible index files, in the order they are tried. For a BAM x.bam:
// x.bam.bai, x.bai, x.bam.BAI, x.BAI; a CRAM likewise with crai/CRAI; a
// compressed VCF only x.vcf.gz.tbi (a CSI index is never taken); none otherwise.
QList<PipelineArtifact> indexArtifactCandidates(const PipelineArtifact& artifact);
// Whether any index candidate exists, whatever its size.
bool hasExistingIndex(const PipelineArtifact& artifact);

// missing, empty (also when the size cannot be read) or valid; the name is
// not compared with the kind.
PipelineArtifactValidation validateBasic(const PipelineArtifact& artifact);
// The basic result, and for BAM, CRAM and compressed VCF one index candidate
// that passes the basic check, else missingRequiredArtifact with the
// preferred index.
PipelineArtifactValidation validateWithRequiredIndexes(const PipelineArtifact& artifact);

} // namespace PipelineArtifactRegistry

} // namespace veltor
