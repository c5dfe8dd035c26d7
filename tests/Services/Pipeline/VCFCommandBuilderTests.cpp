// The VCF command builders: argument vectors, calling pipelines, the consensus
// script, the CRAM option, header contigs and the filter expressions.
#include "Services/Pipeline/VCFCommandBuilder.h"

#include "Services/Core/Localization.h"

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

namespace V = VCFCommandBuilder;

const QString bcftools = QStringLiteral("/usr/bin/bcftools");
const QString samtools = QStringLiteral("/usr/bin/samtools");

TEST(VCFCommandBuilder, SingleCommands)
{
    struct Case {
        const char* name;
        PipelineCommand command;
        QString displayName;
        QStringList expected;
    };
    const VariantCallerConfig config;
    const QString formatOnly = QStringLiteral("##fileformat=VCFv4.2\n##FORMAT=<ID=DP,Number=1,Type=Integer>\n");
    const QList<Case> cases{
        {"tabix",
         V::tabixIndexCommand("/usr/bin/tabix", "/v.vcf.gz"),
         "tabix index VCF",
         {"/usr/bin/tabix", "-f", "-p", "vcf", "/v.vcf.gz"}},
        {"fallback ids",
         V::fallbackIDAnnotateCommand(bcftools, "/in.vcf.gz", "/out.vcf.gz"),
         "bcftools set fallback variant IDs",
         {bcftools, "annotate", "--set-id", "+%CHROM:%POS:%REF:%ALT", "-Oz", "-o", "/out.vcf.gz", "/in.vcf.gz"}},
        {"query",
         V::queryVariantsForTSVCommand(bcftools, "/v.vcf.gz"),
         "bcftools query VCF to TSV",
         {bcftools, "query", "-f", "%CHROM\t%POS\t%ID\t%REF\t%ALT\t%QUAL\t%FILTER\t%INFO/DP\t[%GT]\n", "/v.vcf.gz"}},
        {"kraken2 threads 0",
         V::kraken2ClassificationCommand("/k2", "/db", "/r.fq", "/out", "/rep", 0),
         "Kraken2 EBV read classification",
         {"/k2", "--db", "/db", "--threads", "1", "--report", "/rep", "--output", "/out", "/r.fq"}},
        {"hard filter, FORMAT depth",
         V::qualityFilterCommand(bcftools, "/i", "/o", config, formatOnly),
         "bcftools filter VCF by QUAL and DP",
         {bcftools, "view", "-i", "QUAL>=20 && FMT/DP>=10", "-Oz", "-o", "/o", "/i"}},
        {"soft filter, no header",
         V::softFilterCommand(bcftools, "/i", "/o", config, std::nullopt),
         "bcftools soft-filter VCF (tag LowQual by QUAL/DP)",
         {bcftools, "filter", "-s", "LowQual", "-e", "QUAL<20 || INFO/DP<10", "-Oz", "-o", "/o", "/i"}},
        {"norm",
         V::normalizeCommand(bcftools, "/ref.fa", "/i", "/o"),
         "bcftools norm VCF (left-align + split multiallelics)",
         {bcftools, "norm", "-f", "/ref.fa", "-m", "-", "-Oz", "-o", "/o", "/i"}},
        {"dbsnp",
         V::dbsnpAnnotateCommand(bcftools, "/dbsnp.vcf.gz", "/i", "/o"),
         "bcftools annotate VCF with dbSNP IDs",
         {bcftools, "annotate", "-a", "/dbsnp.vcf.gz", "-c", "ID", "-Oz", "-o", "/o", "/i"}},
        {"stats", V::statsCommand(bcftools, "/v"), "bcftools stats VCF", {bcftools, "stats", "/v"}},
        {"concat",
         V::concatCommand(bcftools, "/list.txt", "/o", -1),
         "bcftools concat (PGS shards)",
         {bcftools, "concat", "-f", "/list.txt", "--threads", "1", "-Oz", "-o", "/o"}},
        {"verifybamid2",
         V::verifyBamID2SampleQCCommand("/vb", "/s.bam", "/ref.fa", "/out/S", "/svd/1000g", 4),
         "VerifyBamID2 sample QC",
         {"/vb", "--BamFile", "/s.bam", "--Reference", "/ref.fa", "--SVDPrefix", "/svd/1000g", "--Output", "/out/S",
          "--NumThread", "4"}},
        {"mosdepth cram",
         V::ebvMosdepthCoverageCommand("/md", "/s.cram", QStringLiteral("/ref.fa"), "/ebv.bed", "/out/p", 3),
         "mosdepth EBV coverage",
         {"/md", "--threads", "3", "--no-per-base", "--thresholds", "1", "--fasta", "/ref.fa", "--by", "/ebv.bed",
          "/out/p", "/s.cram"}},
        {"mosdepth bam",
         V::ebvMosdepthCoverageCommand("/md", "/s.bam", QStringLiteral("/ref.fa"), "/ebv.bed", "/out/p", 3),
         "mosdepth EBV coverage",
         {"/md", "--threads", "3", "--no-per-base", "--thresholds", "1", "--by", "/ebv.bed", "/out/p", "/s.bam"}},
        {"bracken",
         V::brackenEstimateCommand("/br", "/db", "/rep", "/out", 150, "S"),
         "Bracken EBV abundance estimate",
         {"/br", "-d", "/db", "-i", "/rep", "-o", "/out", "-r", "150", "-l", "S"}},
        {"region extraction",
         V::bamRegionExtractionCommand(samtools, "/s.cram", QStringLiteral("/ref.fa"), {"chrM", "", "chrEBV"}, "/o.bam",
                                       0),
         "samtools extract BAM regions",
         {samtools, "view", "-bh", "-@", "1", "-T", "/ref.fa", "/s.cram", "chrM", "chrEBV", "-o", "/o.bam"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command.arguments, c.expected) << c.name;
        EXPECT_EQ(c.command.displayName, c.displayName) << c.name;
    }
}

TEST(VCFCommandBuilder, CallingPipelines)
{
    struct Case {
        const char* name;
        PipelineCommand command;
        QString displayName;
        QString script;
    };
    const QList<Case> cases{
        {"regional, threads 0",
         V::regionVariantCallingPipeline(bcftools, "chrM", "1", "/s.bam", "/ref.fa", "/o.vcf.gz", 0, true),
         "bcftools regional variant calling chrM",
         "set -o pipefail; '/usr/bin/bcftools' 'mpileup' '-B' '-I' '-C' '50' '-r' 'chrM' '-f' '/ref.fa' '--threads' "
         "'1' '-Ou' '/s.bam' | '/usr/bin/bcftools' 'call' '--ploidy' '1' '-mv' '-P' '0' '--threads' '1' '-Oz' '-o' "
         "'/o.vcf.gz'"},
        {"ebv with indels",
         V::ebvVariantCallingPipeline(bcftools, "/s.bam", "/ref.fa", "/o.vcf.gz", 4, "chrEBV", false),
         "bcftools EBV variant calling chrEBV",
         "set -o pipefail; '/usr/bin/bcftools' 'mpileup' '-B' '-C' '50' '-r' 'chrEBV' '-f' '/ref.fa' '--threads' "
         "'4' '-Ou' '/s.bam' | '/usr/bin/bcftools' 'call' '--ploidy' '1' '-mv' '-P' '0' '--threads' '4' '-Oz' '-o' "
         "'/o.vcf.gz'"},
        {"targeted with ploidy and samples files",
         V::targetsVariantCallingPipeline(bcftools, "/t.tsv", "GRCh38", "/s.bam", "/ref.fa", "/o.vcf.gz", 2, false,
                                          "PGS", QStringLiteral("/p.txt"), QStringLiteral("/s.txt"), true),
         "bcftools targeted variant calling (PGS)",
         "set -o pipefail; '/usr/bin/bcftools' 'mpileup' '-I' '-B' '-C' '50' '-R' '/t.tsv' '-f' '/ref.fa' "
         "'--threads' '2' '-Ou' '/s.bam' | '/usr/bin/bcftools' 'call' '--ploidy-file' '/p.txt' '-S' '/s.txt' '-m' "
         "'-P' '0' '--threads' '2' '-Oz' '-o' '/o.vcf.gz'"},
        {"targeted with only a ploidy file",
         V::targetsVariantCallingPipeline(bcftools, "/t.tsv", "GRCh38", "/s.bam", "/ref.fa", "/o.vcf.gz", 2, true,
                                          "ACMG-SF", QStringLiteral("/p.txt"), std::nullopt, false),
         "bcftools targeted variant calling (ACMG-SF)",
         "set -o pipefail; '/usr/bin/bcftools' 'mpileup' '-B' '-C' '50' '-R' '/t.tsv' '-f' '/ref.fa' "
         "'--threads' '2' '-Ou' '/s.bam' | '/usr/bin/bcftools' 'call' '--ploidy' 'GRCh38' '-mv' "
         "'-P' '0' '--threads' '2' '-Oz' '-o' '/o.vcf.gz'"},
        {"whole assembly",
         V::wholeVeltorVariantCallingPipeline(bcftools, "/s.bam", QStringLiteral("/ref.fa"), "/o.vcf.gz", 9, false,
                                              true, std::nullopt),
         "bcftools whole-veltor variant calling",
         "set -o pipefail; '/usr/bin/bcftools' 'mpileup' '-B' '-C' '50' '--threads' '4' '-a' "
         "'FORMAT/DP,FORMAT/AD' '-Ou' '-f' '/ref.fa' '/s.bam' | '/usr/bin/bcftools' 'call' '-m' '-v' '-P' '0' "
         "'--threads' '4' '-f' 'GQ' '-Oz' '-o' '/o.vcf.gz'"},
        {"whole assembly, one region, one thread",
         V::wholeVeltorVariantCallingPipeline(bcftools, "/s.bam", std::nullopt, "/o.vcf.gz", 1, false, false,
                                              QStringLiteral("chr1:1-100")),
         "bcftools targeted variant calling",
         "set -o pipefail; '/usr/bin/bcftools' 'mpileup' '-B' '-C' '50' '--threads' '1' '-r' 'chr1:1-100' '-Ou' "
         "'/s.bam' | '/usr/bin/bcftools' 'call' '-m' '-v' '-P' '0' '--threads' '1' '-Oz' '-o' '/o.vcf.gz'"},
        {"liftover without source reference",
         V::liftoverSortedPipeline(bcftools, "/in.vcf.gz", "/c.chain", std::nullopt, "/t.fa", "/rej.vcf.gz",
                                   "/tmp/sort", "/out.vcf.gz"),
         "bcftools +liftover | sort",
         "set -o pipefail; '/usr/bin/bcftools' '+liftover' '-Ou' '/in.vcf.gz' '--' '-c' '/c.chain' '-f' '/t.fa' "
         "'--reject' '/rej.vcf.gz' '--reject-type' 'z' | '/usr/bin/bcftools' 'sort' '-T' '/tmp/sort' '-Oz' '-o' "
         "'/out.vcf.gz'"},
        {"liftover with source reference",
         V::liftoverSortedPipeline(bcftools, "/in.vcf.gz", "/c.chain", QStringLiteral("/s.fa"), "/t.fa", "/rej.vcf.gz",
                                   "/tmp/sort", "/out.vcf.gz"),
         "bcftools +liftover | sort",
         "set -o pipefail; '/usr/bin/bcftools' '+liftover' '-Ou' '/in.vcf.gz' '--' '-c' '/c.chain' '-s' '/s.fa' "
         "'-f' '/t.fa' '--reject' '/rej.vcf.gz' '--reject-type' 'z' | '/usr/bin/bcftools' 'sort' '-T' '/tmp/sort' "
         "'-Oz' '-o' '/out.vcf.gz'"},
        {"ebv reads from a cram, quote in the output",
         V::ebvReadFastqCommand(samtools, "/s.CRAM", QStringLiteral("/ref.fa"), "chrEBV", "/out/o'brien.fq", 0),
         "samtools fastq EBV reads",
         "set -o pipefail; '/usr/bin/samtools' 'view' '-@' '1' '-T' '/ref.fa' '-b' '/s.CRAM' 'chrEBV' | "
         "'/usr/bin/samtools' 'fastq' '-@' '1' '-' > '/out/o'\\''brien.fq'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command.displayName, c.displayName) << c.name;
        EXPECT_EQ(c.command.arguments, (QStringList{"/bin/bash", "-c", c.script})) << c.name;
    }

    const Language previous = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::german);
    try {
        V::wholeVeltorVariantCallingPipeline(bcftools, "/s.bam", std::nullopt, "/o", 4, false, false, QString());
        ADD_FAILURE() << "an empty region was accepted";
    } catch (const V::BuilderError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("VCF-Pipeline konnte nicht gebaut werden."));
    }
    Localization::setInterfaceLanguage(previous);
}

TEST(VCFCommandBuilder, ConsensusScript)
{
    const PipelineCommand command =
        V::consensusFastaCommand(bcftools, "/ref.fa", "/calls/chrM.vcf.gz", "/out/chrM consensus.fa");
    EXPECT_EQ(command.displayName, QStringLiteral("bcftools consensus FASTA"));
    EXPECT_EQ(command.arguments,
              (QStringList{"/bin/bash", "-c",
                           "set -euo pipefail\n"
                           "veltor_sample=$('/usr/bin/bcftools' 'query' '-l' '/calls/chrM.vcf.gz')\n"
                           "if [ -z \"$veltor_sample\" ] || [[ \"$veltor_sample\" == *$'\\n'* ]]; then\n"
                           "  echo 'Veltor: consensus requires exactly one VCF sample.' >&2\n"
                           "  exit 2\n"
                           "fi\n"
                           "'/usr/bin/bcftools' 'consensus' '-f' '/ref.fa' '/calls/chrM.vcf.gz' '-o' "
                           "'/out/chrM consensus.fa' --sample \"$veltor_sample\""}));
}

TEST(VCFCommandBuilder, CramReferenceArguments)
{
    const std::optional<QString> ref = QStringLiteral("/ref.fa");
    EXPECT_EQ(V::cramReferenceArguments("-T", "/x/sample.CRAM", ref), (QStringList{"-T", "/ref.fa"}));
    EXPECT_TRUE(V::cramReferenceArguments("-T", "/x/sample.bam", ref).isEmpty());
    EXPECT_TRUE(V::cramReferenceArguments("--fasta", "/x/sample.cram", std::nullopt).isEmpty());
    EXPECT_TRUE(V::cramReferenceArguments("-T", "/x/cram", ref).isEmpty());
}

TEST(VCFCommandBuilder, HeaderContigNames)
{
    const QString header =
        QStringLiteral("##fileformat=VCFv4.2\r\n##contig=<ID=chr1,length=248956422>\n##contig=<length=5>\x0b"
                       "##contig=<ID=chrM>\u2028##contig=<ID=,length=1>\n##contig=<IDX=1,ID=chrEBV\n"
                       "##INFO=<ID=DP,Number=1>\n##contig=<ID=chr1,length=1>\n#CHROM\tPOS\n");
    EXPECT_EQ(V::headerContigNames(header), (QStringList{"chr1", "chrM", "chrEBV", "chr1"}));
}

TEST(VariantCallerConfig, ExpressionsFollowTheDepthAnnotation)
{
    const VariantCallerConfig config{20, 10};
    struct Case {
        std::optional<QString> header;
        std::optional<QString> tag;
        QString include;
        QString exclude;
    };
    const QList<Case> cases{
        {std::nullopt, "INFO/DP", "QUAL>=20 && INFO/DP>=10", "QUAL<20 || INFO/DP<10"},
        {"##FORMAT=<ID=DP,Number=1>\n##INFO=<ID=DP,Number=1>", "INFO/DP", "QUAL>=20 && INFO/DP>=10",
         "QUAL<20 || INFO/DP<10"},
        {"##FORMAT=<ID=DP,Number=1>", "FMT/DP", "QUAL>=20 && FMT/DP>=10", "QUAL<20 || FMT/DP<10"},
        {"##fileformat=VCFv4.2\n##INFO=<ID=DPX,Number=1>", std::nullopt, "QUAL>=20", "QUAL<20"},
        {"", std::nullopt, "QUAL>=20", "QUAL<20"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VariantCallerConfig::depthTag(c.header), c.tag);
        EXPECT_EQ(config.bcftoolsIncludeExpression(c.header), c.include);
        EXPECT_EQ(config.bcftoolsExcludeExpression(c.header), c.exclude);
    }
}

} // namespace
} // namespace veltor::test
