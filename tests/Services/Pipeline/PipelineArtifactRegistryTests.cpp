#include "Services/Pipeline/PipelineArtifactRegistry.h"

#include "PipelineTestFiles.h"
#include "Platform/FileQueries.h"
#include "Services/Pipeline/ExternalToolExecutableResolver.h"
#include "Services/Pipeline/PipelineResumeContext.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace veltor;
using namespace veltor::test;
namespace Registry = PipelineArtifactRegistry;
using Kind = PipelineArtifactKind;
using namespace PipelineArtifactValidationCases;

namespace {

// A bgzipped VCF with one record and its tabix index "<vcf>.tbi".
void makeIndexedVCF(const QString& vcfGZ)
{
    makeBGZF(vcfGZ,
             "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=5000>\n"
             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
             "chr1\t100\t.\tA\tG\t50\tPASS\t.\n");
    runTool(QStringLiteral("/usr/bin/tabix"), {QStringLiteral("-p"), QStringLiteral("vcf"), vcfGZ});
    EXPECT_TRUE(QFile::exists(vcfGZ + QStringLiteral(".tbi")));
}

PipelineResumeContext contextFor(const QString& outputDirectory, std::optional<QString> bam)
{
    PipelineResumeContext context;
    context.outputDirectory = outputDirectory;
    context.sampleBase = QStringLiteral("S");
    context.bamURL = std::move(bam);
    return context;
}

PipelineArtifactValidation missingIndex(Kind kind, const QString& path)
{
    return MissingRequiredArtifact{PipelineArtifact{kind, path}};
}

} // namespace

TEST(PipelineArtifactRegistry, KindsOfFileNames)
{
    const std::vector<std::pair<const char*, Kind>> cases{
        {"/o/SAMPLE.BAM.BAI", Kind::bamIndex},
        {"/o/x.bai", Kind::bamIndex},
        {"/o/x.cram.crai", Kind::cramIndex},
        {"/o/x.CRAI", Kind::cramIndex},
        {"/o/x.vcf.gz.TBI", Kind::vcfIndex},
        {"/o/x.tbi", Kind::vcfIndex},
        {"/o/x.vcf.gz", Kind::vcfGZ},
        {"/o/x.VCF.GZ", Kind::vcfGZ},
        {"/o/x.fq.gz", Kind::fastqGZ},
        {"/o/x.fastq.gz", Kind::fastqGZ},
        {"/o/x.FASTQ", Kind::unknown},
        {"/o/x.bam", Kind::bam},
        {"/o/x.cram", Kind::cram},
        {"/o/x.Html", Kind::htmlReport},
        {"/o/x.json", Kind::jsonReport},
        {"/o/x.tsv", Kind::tsv},
        {"/o/report.TXT", Kind::textReport},
        {"/o/x.vcf", Kind::unknown},
        {"/o/x.bcf", Kind::unknown},
        {"/o/x.vcf.gz.csi", Kind::unknown},
        {"/o/x.txt.gz", Kind::unknown},
        {"/o/README", Kind::unknown},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(Registry::artifactKind(QString::fromUtf8(path)), kind) << path;
}

// Every step type: the expected outputs a resumed run and the collector look
// for are the names the step's own record gives, with the right kind.
TEST(PipelineArtifactRegistry, OutputSpecsOfEveryStepTypeUseTheStepNames)
{
    const QString out = QStringLiteral("/runs/out");
    const PipelineResumeContext withBAM = contextFor(out, QStringLiteral("/in/S.bam"));
    struct Expected {
        QList<PipelineArtifact> outputs;
        bool indexes;
    };
    const std::map<PipelineStepType, Expected> expected{
        {PipelineStepType::alignFASTQ,
         {{{Kind::bam, Registry::alignmentArtifacts(out, QStringLiteral("S")).markdupBAM}}, true}},
        {PipelineStepType::callVariants, {{Registry::wholeVeltorVCFArtifact(out, QStringLiteral("S"))}, true}},
        {PipelineStepType::aldyPGx,
         {{{Kind::textReport, Registry::aldyArtifacts(out, QStringLiteral("S")).resultFile}}, false}},
        {PipelineStepType::expansionHunter,
         {{{Kind::jsonReport, Registry::expansionHunterFinalJSON(out, QStringLiteral("S"))}}, false}},
        {PipelineStepType::kildaAnalysis,
         {{{Kind::tsv, Registry::kildaArtifacts(out, out + QStringLiteral("/S_KILDA"), QStringLiteral("S")).finalTSV}},
          false}},
    };
    for (const PipelineStepType step : allCases<PipelineStepType>()) {
        const auto spec = PipelineResumeDescriptors::outputSpec(step, withBAM);
        const auto found = expected.find(step);
        if (found == expected.end()) {
            EXPECT_FALSE(spec.has_value()) << toRaw(step).toStdString();
            continue;
        }
        ASSERT_TRUE(spec.has_value()) << toRaw(step).toStdString();
        EXPECT_EQ(spec->outputs, found->second.outputs) << toRaw(step).toStdString();
        EXPECT_EQ(spec->requiresIndexes, found->second.indexes) << toRaw(step).toStdString();
        for (const PipelineArtifact& artifact : spec->outputs)
            EXPECT_EQ(Registry::artifactKind(artifact.path), artifact.kind) << artifact.path.toStdString();
    }
    EXPECT_EQ(PipelineResumeDescriptors::outputSpec(PipelineStepType::alignFASTQ, withBAM)->outputs.front().path,
              QStringLiteral("/runs/out/S.markdup.bam"));
    EXPECT_FALSE(PipelineResumeDescriptors::outputSpec(PipelineStepType::callVariants, contextFor(out, std::nullopt)));
}

TEST(PipelineArtifactRegistry, StepOutputNames)
{
    const QString out = QStringLiteral("/o");
    const QString work = QStringLiteral("/w");
    EXPECT_EQ(Registry::alignmentArtifacts(out, QStringLiteral("S")),
              (AlignmentArtifacts{out, QStringLiteral("S"), QStringLiteral("/o/S.markdup.bam"),
                                  QStringLiteral("/o/S_markdup.txt")}));
    EXPECT_EQ(Registry::vcfAnnotationArtifacts(QStringLiteral("/o/x_filtered.vcf.gz")),
              (VCFAnnotationArtifacts{QStringLiteral("/o/x_filtered.annotated.vcf.gz"),
                                      QStringLiteral("/o/x_filtered.variants.tsv"),
                                      QStringLiteral("/o/x_filtered.rsid_tmp.vcf.gz")}));
    EXPECT_EQ(Registry::aldyArtifacts(out, work, QStringLiteral("S")),
              (AldyArtifacts{QStringLiteral("/o/S_Aldy_PGx.txt"), QStringLiteral("/w/S_Aldy_PGx.log")}));
    EXPECT_EQ(
        Registry::expansionHunterArtifacts(out, work, QStringLiteral("S"), QStringLiteral("/t/cat.json")),
        (ExpansionHunterArtifacts{QStringLiteral("/w/S_ExpansionHunter"), QStringLiteral("/w/S_ExpansionHunter.json"),
                                  QStringLiteral("/o/S_ExpansionHunter.json"), QStringLiteral("/t/cat.json")}));
    EXPECT_EQ(Registry::kildaArtifacts(out, QStringLiteral("/o/S_KILDA"), QStringLiteral("S")),
              (KILDAArtifacts{QStringLiteral("/o/S_KILDA"),
                              {QStringLiteral("/o/S_KILDA/results/kilda_kiv2_CNs/kilda_kiv2.CNs"),
                               QStringLiteral("/o/S_KILDA/kilda_kiv2_CNs/kilda_kiv2.CNs")},
                              QStringLiteral("/o/S_KILDA_LPA.tsv")}));
    EXPECT_EQ(Registry::wholeVeltorVCF(out, QStringLiteral("S")), QStringLiteral("/o/S_variants.vcf.gz"));
}

TEST(PipelineArtifactRegistry, TrimmedReadNamesKeepLaneChunkAndCompression)
{
    const QString out = QStringLiteral("/o");
    const QString work = QStringLiteral("/w");
    const std::vector<std::pair<const char*, const char*>> r1Cases{
        {"/in/S_R1_001.fastq.gz", "/w/trimmed_S_R1_001.fastq.gz"},
        {"/in/S_L001_R1_001.fastq.gz", "/w/trimmed_S_R1_L001_R1_001.fastq.gz"},
        {"/in/reads_1.fq.gz", "/w/trimmed_S_R1.fq.gz"},
        {"/in/S.FQ", "/w/trimmed_S_R1.fq"},
        {"/in/S_R1.fastq.bz2", "/w/trimmed_S_R1.bz2"},
        {"/in/s_r1_002.FASTQ.GZ", "/w/trimmed_S_R1_002.fastq.gz"},
    };
    for (const auto& [source, trimmed] : r1Cases)
        EXPECT_EQ(
            Registry::fastpArtifacts(out, work, QStringLiteral("S"), QString::fromUtf8(source), std::nullopt).trimmedR1,
            QString::fromUtf8(trimmed))
            << source;

    const AlignmentFastpArtifacts single =
        Registry::fastpArtifacts(out, work, QStringLiteral("S"), QStringLiteral("/in/S_R1.fq.gz"), std::nullopt);
    EXPECT_FALSE(single.trimmedR2.has_value());
    EXPECT_EQ(single.htmlReport, QStringLiteral("/o/S_fastp.html"));
    EXPECT_EQ(single.jsonReport, QStringLiteral("/o/S_fastp.json"));
    EXPECT_EQ(Registry::fastpArtifacts(out, work, QStringLiteral("S"), QStringLiteral("/in/S_R1.fq.gz"),
                                       QStringLiteral("/in/S_R2.fq.gz"))
                  .trimmedR2,
              QStringLiteral("/w/trimmed_S_R2.fq.gz"));
}

TEST(PipelineArtifactRegistry, SampleBases)
{
    EXPECT_EQ(Registry::effectiveSampleBase(QStringLiteral("  "), QStringLiteral("fallback")),
              QStringLiteral("fallback"));
    EXPECT_EQ(Registry::effectiveSampleBase(QStringLiteral(" "), QString()), QString());
    EXPECT_EQ(Registry::effectiveSampleBase(std::nullopt, QStringLiteral("   ")), QStringLiteral("sample"));
    EXPECT_EQ(Registry::effectiveSampleBase(std::nullopt, QStringLiteral("my sample")), QStringLiteral("my_sample"));
    EXPECT_EQ(Registry::effectiveSampleBase(QStringLiteral(" NA 12/878 "), QStringLiteral("x")),
              QStringLiteral("NA_12_878"));
    EXPECT_EQ(Registry::effectiveSampleBase(QStringLiteral("a  b"), QString()), QStringLiteral("a_b"));

    test::TestRoot root;
    const QString lane1 = root.writeFile(QStringLiteral("runs/S_L001_R1_001.fastq.gz"), "x");
    const QString alone = root.writeFile(QStringLiteral("single/T_L002_R1_001.fastq.gz"), "x");
    root.writeFile(QStringLiteral("runs/S_L002_R1_001.fastq.gz"), "x");
    // Other lanes beside it keep the lane tag; a lone lane loses it.
    EXPECT_EQ(Registry::alignmentSampleBase(lane1), QStringLiteral("S_L001"));
    EXPECT_EQ(Registry::alignmentSampleBase(alone), QStringLiteral("T"));
    EXPECT_EQ(Registry::alignmentSampleBase(QStringLiteral("/in/NA12878.1.fq.gz")), QStringLiteral("NA12878"));
    EXPECT_EQ(Registry::alignmentSampleBase(QStringLiteral("/in/R1.fastq")), QStringLiteral("R1"));
    EXPECT_EQ(Registry::alignmentSampleBase(QStringLiteral("/in/_R1.fastq.gz")), QStringLiteral("sample"));

    EXPECT_EQ(Registry::fastpSampleBase(alone, QStringLiteral("RUN"), QStringLiteral("over")), QStringLiteral("RUN"));
    EXPECT_EQ(Registry::fastpSampleBase(alone, std::nullopt, QStringLiteral("my over")), QStringLiteral("my_over"));
    EXPECT_EQ(Registry::fastpSampleBase(alone, std::nullopt, QStringLiteral(" ")), QStringLiteral("T"));
    EXPECT_EQ(Registry::alignmentArtifacts(QStringLiteral("/o"), alone, std::nullopt).markdupBAM,
              QStringLiteral("/o/T.markdup.bam"));
}

TEST(PipelineArtifactRegistry, WholeSampleVCFInputs)
{
    EXPECT_TRUE(Registry::isAllowedAsWholeVeltorInput(QStringLiteral("/o/S_variants.vcf.gz")));
    EXPECT_TRUE(Registry::isAllowedAsWholeVeltorInput(QStringLiteral("/o/S.BCF")));
    EXPECT_FALSE(Registry::isAllowedAsWholeVeltorInput(QStringLiteral("/o/S_Microarray_RAW.vcf.gz")));
    EXPECT_FALSE(Registry::isAllowedAsWholeVeltorInput(QStringLiteral("/o/S_microarray_annotated.vcf.gz")));
    EXPECT_FALSE(Registry::isAllowedAsWholeVeltorInput(QStringLiteral("/o/S.vcf")));
}

TEST(PipelineArtifactRegistry, IndexCandidates)
{
    const auto paths = [](const QList<PipelineArtifact>& artifacts) {
        QStringList list;
        for (const PipelineArtifact& artifact : artifacts)
            list.append(toRaw(artifact.kind) + QLatin1Char(' ') + artifact.path);
        return list;
    };
    EXPECT_EQ(
        paths(Registry::indexArtifactCandidates({Kind::bam, QStringLiteral("/o/x.bam")})),
        (QStringList{"bamIndex /o/x.bam.bai", "bamIndex /o/x.bai", "bamIndex /o/x.bam.BAI", "bamIndex /o/x.BAI"}));
    EXPECT_EQ(paths(Registry::indexArtifactCandidates({Kind::cram, QStringLiteral("/o/x.cram")})),
              (QStringList{"cramIndex /o/x.cram.crai", "cramIndex /o/x.crai", "cramIndex /o/x.cram.CRAI",
                           "cramIndex /o/x.CRAI"}));
    EXPECT_EQ(paths(Registry::indexArtifactCandidates({Kind::vcfGZ, QStringLiteral("/o/x.vcf.gz")})),
              QStringList{"vcfIndex /o/x.vcf.gz.tbi"});
    EXPECT_TRUE(Registry::indexArtifactCandidates({Kind::tsv, QStringLiteral("/o/x.tsv")}).isEmpty());
    EXPECT_EQ(Registry::indexArtifact({Kind::tsv, QStringLiteral("/o/x.tsv")}),
              (PipelineArtifact{Kind::unknown, QStringLiteral("/o/x.tsv")}));
}

TEST(PipelineArtifactRegistry, ValidatesRealBAMAndVCFWithTheirIndexes)
{
    ScratchFolder folder;
    const QString bam = folder.file(QStringLiteral("S.markdup.bam"));
    makeIndexedBAM(bam);
    const QString vcf = folder.file(QStringLiteral("S_variants.vcf.gz"));
    makeIndexedVCF(vcf);
    const PipelineArtifact bamArtifact{Kind::bam, bam};
    const PipelineArtifact vcfArtifact{Kind::vcfGZ, vcf};

    EXPECT_EQ(Registry::validateWithRequiredIndexes(bamArtifact), PipelineArtifactValidation{Valid{}});
    EXPECT_EQ(Registry::validateWithRequiredIndexes(vcfArtifact), PipelineArtifactValidation{Valid{}});

    // Only the upper-case index with the BAM's extension replaced: still valid.
    ASSERT_TRUE(QFile::rename(bam + QStringLiteral(".bai"), folder.file(QStringLiteral("S.markdup.BAI"))));
    EXPECT_EQ(Registry::validateWithRequiredIndexes(bamArtifact), PipelineArtifactValidation{Valid{}});

    // No index at all: the preferred index is named.
    ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("S.markdup.BAI"))));
    EXPECT_EQ(Registry::validateWithRequiredIndexes(bamArtifact),
              missingIndex(Kind::bamIndex, bam + QStringLiteral(".bai")));
    EXPECT_FALSE(Registry::hasExistingIndex(bamArtifact));

    // A zero-byte index exists but does not satisfy the requirement.
    writeAll(bam + QStringLiteral(".bai"), QByteArray());
    EXPECT_TRUE(Registry::hasExistingIndex(bamArtifact));
    EXPECT_EQ(Registry::validateWithRequiredIndexes(bamArtifact),
              missingIndex(Kind::bamIndex, bam + QStringLiteral(".bai")));

    // A CSI index is no index of a compressed VCF here.
    runTool(QStringLiteral("/usr/bin/tabix"),
            {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-p"), QStringLiteral("vcf"), vcf});
    ASSERT_TRUE(QFile::remove(vcf + QStringLiteral(".tbi")));
    ASSERT_TRUE(QFile::exists(vcf + QStringLiteral(".csi")));
    EXPECT_EQ(Registry::validateWithRequiredIndexes(vcfArtifact),
              missingIndex(Kind::vcfIndex, vcf + QStringLiteral(".tbi")));
}

TEST(PipelineArtifactRegistry, BasicValidation)
{
    ScratchFolder folder;
    const QString text = folder.writeFile(QStringLiteral("claims-to-be.bam"), "not a bam");
    const QString empty = folder.writeFile(QStringLiteral("empty.tsv"), QByteArray());
    const QString cram = folder.writeFile(QStringLiteral("x.cram"), "cram");
    folder.writeFile(QStringLiteral("x.cram.csi"), "index");

    EXPECT_EQ(Registry::validateBasic({Kind::bam, text}), PipelineArtifactValidation{Valid{}});
    EXPECT_EQ(Registry::validateBasic({Kind::tsv, empty}), PipelineArtifactValidation{Empty{}});
    EXPECT_EQ(Registry::validateBasic({Kind::tsv, folder.file(QStringLiteral("gone.tsv"))}),
              PipelineArtifactValidation{Missing{}});
    EXPECT_EQ(Registry::validateWithRequiredIndexes({Kind::tsv, empty}), PipelineArtifactValidation{Empty{}});
    EXPECT_EQ(Registry::validateWithRequiredIndexes({Kind::cram, cram}),
              missingIndex(Kind::cramIndex, cram + QStringLiteral(".crai")));
}

TEST(ExternalToolExecutableResolver, ResolvesFilesAndFolders)
{
    test::TestRoot root;
    const QString aldyFolder = root.path() + QStringLiteral("/tools/aldy-env/bin");
    const QString aldy = root.writeFile(QStringLiteral("tools/aldy-env/bin/aldy"), "#!/bin/sh\n", true);
    const QString ownName = root.writeFile(QStringLiteral("tools/telomerehunter/telomerehunter"), "#!/bin/sh\n", true);
    const QString plain = root.writeFile(QStringLiteral("tools/ExpansionHunter"), "not executable");

    EXPECT_EQ(ExternalToolExecutableResolver::resolveAldy(aldyFolder), aldy);
    EXPECT_EQ(ExternalToolExecutableResolver::resolveAldy(aldy), aldy);
    EXPECT_EQ(ExternalToolExecutableResolver::resolveTelomereHunter2(FileQueries::parentPath(ownName)), ownName);
    EXPECT_FALSE(ExternalToolExecutableResolver::resolveExpansionHunter(plain));
    EXPECT_FALSE(ExternalToolExecutableResolver::resolveAldy(QString()));
    EXPECT_FALSE(ExternalToolExecutableResolver::resolveAldy(std::nullopt));
    EXPECT_FALSE(ExternalToolExecutableResolver::resolveAldy(root.path() + QStringLiteral("/nowhere")));

    // The catalogue beside a found ExpansionHunter, only when it exists.
    const QString hunter = root.writeFile(QStringLiteral("eh/ExpansionHunter"), "#!/bin/sh\n", true);
    EXPECT_FALSE(ExternalToolExecutableResolver::expansionHunterCatalog(hunter));
    const QString catalog = root.writeFile(QStringLiteral("eh/veltor-medical-repeat-catalog.hg38.json"), "[]");
    EXPECT_EQ(ExternalToolExecutableResolver::expansionHunterCatalog(FileQueries::parentPath(hunter)), catalog);
}
