#include "Models/BAMFileProfile.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace veltor;
using Capability = BAMFileProfile::Capability;
using Confidence = BAMFileProfile::Confidence;
using Severity = BAMFileProfile::Severity;
using Workflow = BAMFileProfile::Workflow;

namespace {

constexpr qint64 grch38Chr1 = 248956422;
constexpr qint64 grch37Chr1 = 249250621;
constexpr qint64 chm13Chr1 = 248387328;

struct Contig {
    const char* name;
    qint64 length;
};

BAMFile fileWith(std::initializer_list<Contig> contigs, VeltorBuild build = VeltorBuild::unknown)
{
    BAMFile file(QUrl::fromLocalFile(QStringLiteral("/data/sample.bam")), false);
    file.build = build;
    for (const Contig& contig : contigs)
        file.chromosomeStats.append({QString::fromUtf8(contig.name), contig.length, 0});
    file.sequenceCount = file.chromosomeStats.size();
    return file;
}

// "1".."22", "X", "Y" with chromosome 1 of the given length, plus extra contigs.
BAMFile genome(const char* prefix, qint64 chr1Length, std::initializer_list<Contig> extra,
               VeltorBuild build = VeltorBuild::unknown)
{
    BAMFile file = fileWith({}, build);
    const QString p = QString::fromUtf8(prefix);
    file.chromosomeStats.append({p + u'1', chr1Length, 0});
    for (int i = 2; i <= 22; ++i)
        file.chromosomeStats.append({p + QString::number(i), 100000000, 0});
    file.chromosomeStats.append({p + u'X', 156040895, 0});
    file.chromosomeStats.append({p + u'Y', 57227415, 0});
    for (const Contig& contig : extra)
        file.chromosomeStats.append({QString::fromUtf8(contig.name), contig.length, 0});
    file.sequenceCount = file.chromosomeStats.size();
    file.useChrPrefix = !p.isEmpty();
    return file;
}

QStringList messages(const BAMFileProfile::Preflight& preflight)
{
    QStringList result;
    for (const auto& issue : preflight.issues)
        result.append(toRaw(issue.severity) + QStringLiteral(": ") + issue.messageDE);
    return result;
}

} // namespace

TEST(BAMFileProfile, RecognisesTheReferenceFromChromosomeOneAndContigNames)
{
    const struct {
        const char* what;
        BAMFile file;
        const char* label;
        VeltorBuild build;
        Confidence confidence;
        const char* evidence;
    } table[] = {
        {"GRCh37 with an rCRS mitochondrion", genome("", grch37Chr1, {{"MT", 16569}}), "GRCh37/hg19", VeltorBuild::hg19,
         Confidence::medium, "chr1-Länge passt zu GRCh37/hg19."},
        {"hg19 with its own chrM", genome("chr", grch37Chr1, {{"chrM", 16571}}), "GRCh37/hg19", VeltorBuild::hg19,
         Confidence::high, "chr1-Länge passt zu GRCh37/hg19."},
        {"GRCh37 without mitochondrion", genome("chr", grch37Chr1, {}), "GRCh37/hg19", VeltorBuild::hg19,
         Confidence::high, "chr1-Länge passt zu GRCh37/hg19."},
        {"GRCh37 with UCSC-style gl000 contigs", genome("chr", grch37Chr1, {{"chrUn_gl000220", 161802}}), "hs37d5",
         VeltorBuild::hs37d5, Confidence::high, "chr1-Länge passt zu GRCh37; hs37d5/Decoy-Contig vorhanden."},
        {"GRCh37 with the hs37d5 decoy", genome("", grch37Chr1, {{"MT", 16569}, {"hs37d5", 35477943}}), "hs37d5",
         VeltorBuild::hs37d5, Confidence::high, "chr1-Länge passt zu GRCh37; hs37d5/Decoy-Contig vorhanden."},
        {"GRCh38 with rCRS", genome("chr", grch38Chr1, {{"chrM", 16569}}), "GRCh38/hg38", VeltorBuild::hg38,
         Confidence::high, "chr1-Länge passt zu GRCh38/hg38."},
        {"GRCh38 with an odd mitochondrion", genome("chr", grch38Chr1, {{"chrM", 16571}}), "GRCh38/hg38",
         VeltorBuild::hg38, Confidence::medium, "chr1-Länge passt zu GRCh38/hg38."},
        {"GRCh38 with HLA allele contigs, whatever the mitochondrion",
         genome("chr", grch38Chr1, {{"chrM", 16571}, {"HLA-A*01:01:01:01", 3503}}), "hs38d1 / GRCh38 + Decoys",
         VeltorBuild::hg38, Confidence::high, "chr1-Länge passt zu GRCh38; Decoy/HLA-Contigs vorhanden."},
        {"GRCh38 with a decoy in upper case", genome("chr", grch38Chr1, {{"chrUn_JTFH01000001v1_DECOY", 25139}}),
         "hs38d1 / GRCh38 + Decoys", VeltorBuild::hg38, Confidence::high,
         "chr1-Länge passt zu GRCh38; Decoy/HLA-Contigs vorhanden."},
        {"an hs37d5 contig does not matter with GRCh38", genome("chr", grch38Chr1, {{"hs37d5", 35477943}}),
         "GRCh38/hg38", VeltorBuild::hg38, Confidence::high, "chr1-Länge passt zu GRCh38/hg38."},
        {"T2T-CHM13", genome("chr", chm13Chr1, {{"chrM", 16569}}), "T2T-CHM13", VeltorBuild::unknown, Confidence::high,
         "chr1-Länge passt zu T2T-CHM13."},
        {"no chromosome 1, build known", fileWith({{"chrX", 1}}, VeltorBuild::hg19), "hg19 / GRCh37", VeltorBuild::hg19,
         Confidence::medium, "Build stammt aus vorhandener Veltor-Erkennung; Header-Fingerprint ist nicht eindeutig."},
        {"unknown length, build known", genome("chr", 1000, {}, VeltorBuild::hs37d5), "hs37d5", VeltorBuild::hs37d5,
         Confidence::medium, "Build stammt aus vorhandener Veltor-Erkennung; Header-Fingerprint ist nicht eindeutig."},
        {"no chromosome 1, build unknown", fileWith({{"chrX", 1}}), "Unbekannt", VeltorBuild::unknown, Confidence::low,
         "Keine eindeutigen Primär-Contig-Längen erkannt."},
        {"no contigs at all", fileWith({}), "Unbekannt", VeltorBuild::unknown, Confidence::low,
         "Keine eindeutigen Primär-Contig-Längen erkannt."},
        {"the first of two chr1 entries decides", fileWith({{"chr1", grch37Chr1}, {"chr1", grch38Chr1}}), "GRCh37/hg19",
         VeltorBuild::hg19, Confidence::high, "chr1-Länge passt zu GRCh37/hg19."},
        {"chr1 is asked before 1, whatever the header order", fileWith({{"1", grch37Chr1}, {"chr1", grch38Chr1}}),
         "GRCh38/hg38", VeltorBuild::hg38, Confidence::high, "chr1-Länge passt zu GRCh38/hg38."},
        {"chrM is asked before MT", fileWith({{"chr1", grch38Chr1}, {"MT", 16571}, {"chrM", 16569}}), "GRCh38/hg38",
         VeltorBuild::hg38, Confidence::high, "chr1-Länge passt zu GRCh38/hg38."},
    };
    for (const auto& row : table) {
        const auto fingerprint = BAMFileProfile::make(row.file).referenceFingerprint;
        EXPECT_EQ(fingerprint.labelDE, QString::fromUtf8(row.label)) << row.what;
        EXPECT_EQ(fingerprint.build, row.build) << row.what;
        EXPECT_EQ(fingerprint.confidence, row.confidence) << row.what;
        EXPECT_EQ(fingerprint.evidenceDE, QString::fromUtf8(row.evidence)) << row.what;
    }
}

TEST(BAMFileProfile, TheFilesBuildWinsOverTheFingerprintUnlessUnknown)
{
    EXPECT_EQ(BAMFileProfile::make(genome("chr", grch38Chr1, {}, VeltorBuild::hg19)).build, VeltorBuild::hg19);
    EXPECT_EQ(BAMFileProfile::make(genome("chr", grch38Chr1, {})).build, VeltorBuild::hg38);
    EXPECT_EQ(BAMFileProfile::make(genome("chr", chm13Chr1, {})).build, VeltorBuild::unknown);
}

TEST(BAMFileProfile, CopiesFormatReferenceNameAndSequenceCount)
{
    BAMFile bam = genome("chr", grch38Chr1, {});
    const BAMFileProfile bamProfile = BAMFileProfile::make(bam);
    EXPECT_EQ(bamProfile.formatLabel, QStringLiteral("BAM"));
    EXPECT_EQ(bamProfile.referenceVeltor, QStringLiteral("Unbekannt"));
    EXPECT_EQ(bamProfile.sequenceCount, 24);

    BAMFile cram = bam;
    cram.isCRAM = true;
    cram.referenceVeltor = QStringLiteral("GRCh38 (Analysis Set)");
    const BAMFileProfile cramProfile = BAMFileProfile::make(cram);
    EXPECT_EQ(cramProfile.formatLabel, QStringLiteral("CRAM"));
    EXPECT_EQ(cramProfile.referenceVeltor, QStringLiteral("GRCh38 (Analysis Set)"));
    EXPECT_NE(cramProfile, bamProfile);
}

TEST(BAMFileProfile, CapabilitiesFollowFlagsAndContigNames)
{
    auto with = [](BAMFile file, auto change) {
        change(file);
        return file;
    };
    const struct {
        const char* what;
        BAMFile file;
        std::set<Capability> expected;
    } table[] = {
        {"a complete indexed hg38 BAM",
         with(genome("chr", grch38Chr1, {{"chrM", 16569}}), [](BAMFile& f) { f.isIndexed = true; }),
         {Capability::aligned, Capability::indexed, Capability::autosomes, Capability::xChromosome, Capability::yDNA,
          Capability::mtDNA, Capability::cramReference}},
        {"unaligned reads", with(fileWith({}), [](BAMFile& f) { f.isAligned = false; }), {Capability::cramReference}},
        {"plain names",
         fileWith({{"1", 1}, {"X", 1}, {"Y", 1}, {"MT", 1}}),
         {Capability::aligned, Capability::autosomes, Capability::xChromosome, Capability::yDNA, Capability::mtDNA,
          Capability::cramReference}},
        {"a bare M contig", fileWith({{"M", 1}}), {Capability::aligned, Capability::mtDNA, Capability::cramReference}},
        {"a header mitochondrial name that names no contig",
         with(fileWith({}), [](BAMFile& f) { f.mtName = QStringLiteral("chrMito"); }),
         {Capability::aligned, Capability::mtDNA, Capability::cramReference}},
        {"a Y contig found through chrY()",
         with(fileWith({{"Y", 1}}), [](BAMFile& f) { f.useChrPrefix = false; }),
         {Capability::aligned, Capability::yDNA, Capability::cramReference}},
        {"names are case-sensitive",
         fileWith({{"CHR1", 1}, {"chrx", 1}, {"y", 1}, {"mt", 1}}),
         {Capability::aligned, Capability::cramReference}},
        {"25 contigs without chromosome 1",
         with(fileWith({}), [](BAMFile& f) { f.sequenceCount = 25; }),
         {Capability::aligned, Capability::autosomes, Capability::cramReference}},
        {"21 contigs without chromosome 1",
         with(fileWith({}), [](BAMFile& f) { f.sequenceCount = 21; }),
         {Capability::aligned, Capability::autosomes, Capability::cramReference}},
        {"20 contigs without chromosome 1",
         with(fileWith({}), [](BAMFile& f) { f.sequenceCount = 20; }),
         {Capability::aligned, Capability::cramReference}},
        {"a CRAM without its reference",
         with(fileWith({}), [](BAMFile& f) { f.isCRAM = true; }),
         {Capability::aligned}},
        {"a CRAM with its reference",
         with(fileWith({}),
              [](BAMFile& f) {
                  f.isCRAM = true;
                  f.referenceFile = QUrl::fromLocalFile(QStringLiteral("/ref/GRCh38.fa"));
              }),
         {Capability::aligned, Capability::cramReference}},
    };
    for (const auto& row : table) {
        EXPECT_EQ(BAMFileProfile::make(row.file).capabilities, row.expected) << row.what;
    }
}

TEST(BAMFileProfile, PreflightListsEveryFailedCheckInOrder)
{
    // Nothing a workflow asks for: unaligned, no index, no contigs, a CRAM
    // without reference, unknown build.
    BAMFile bare = fileWith({});
    bare.isAligned = false;
    bare.isCRAM = true;
    const BAMFileProfile bareProfile = BAMFileProfile::make(bare);

    // Everything: an indexed, aligned hg38 BAM with X, Y and mitochondrion.
    BAMFile complete = genome("chr", grch38Chr1, {{"chrM", 16569}});
    complete.isIndexed = true;
    const BAMFileProfile completeProfile = BAMFileProfile::make(complete);

    const struct {
        Workflow workflow;
        QStringList bareIssues;
        QStringList completeIssues;
    } table[] = {
        {Workflow::microarrayExport,
         {u"blocking: BAM/CRAM ist nicht ausgerichtet."_qs,
          u"blocking: Autosome fehlen; Microarray-Export nicht sinnvoll."_qs,
          u"warning: Reference-Build unbekannt; Panel/Build prüfen."_qs},
         {}},
        {Workflow::mtDNA,
         {u"blocking: mtDNA-Contig fehlt oder wurde nicht erkannt."_qs,
          u"warning: Index fehlt; viele mtDNA-Operationen werden langsamer."_qs},
         {}},
        {Workflow::yDNA,
         {u"blocking: chrY/Y-Contig fehlt; Y-DNA-Export nicht auswertbar."_qs,
          u"blocking: mtDNA-Contig fehlt; YFull bevorzugt Y+MT BAM."_qs,
          u"warning: Index fehlt; YFull/Y-DNA-Export sollte indexiert sein."_qs,
          u"warning: Build 38/GRCh38 wird für YFull bevorzugt."_qs},
         {}},
        {Workflow::hlaTyping,
         {u"blocking: HLA*LA benötigt eine ausgerichtete BAM/CRAM-Datei."_qs, u"blocking: BAM/CRAM-Index fehlt."_qs,
          u"warning: Reference-Build unbekannt; HLA-Ergebnis begrenzt validierbar."_qs},
         {}},
        {Workflow::bamToCram,
         {u"blocking: Datei ist bereits CRAM."_qs, u"blocking: Referenzgenom fehlt; BAM→CRAM benötigt FASTA."_qs},
         {}},
        {Workflow::cramToBam,
         {u"blocking: Referenzgenom fehlt; CRAM→BAM benötigt FASTA."_qs},
         {u"blocking: Datei ist bereits BAM."_qs}},
    };
    ASSERT_EQ(std::size(table), allCases<Workflow>().size());
    for (const auto& row : table) {
        const auto bareFlight = bareProfile.workflowPreflight(row.workflow);
        EXPECT_EQ(bareFlight.workflow, row.workflow);
        EXPECT_EQ(messages(bareFlight), row.bareIssues) << toRaw(row.workflow).toStdString();
        EXPECT_EQ(messages(completeProfile.workflowPreflight(row.workflow)), row.completeIssues)
            << toRaw(row.workflow).toStdString();
    }
}

TEST(BAMFileProfile, WarningsDoNotBlockAndTheFirstBlockingIssueGivesTheReason)
{
    // Aligned with autosomes but no recognisable build: one warning only.
    const BAMFileProfile unknownBuild = BAMFileProfile::make(genome("chr", 1000, {}));
    ASSERT_EQ(unknownBuild.build, VeltorBuild::unknown);
    const auto microarray = unknownBuild.workflowPreflight(Workflow::microarrayExport);
    ASSERT_EQ(microarray.issues.size(), 1);
    EXPECT_EQ(microarray.issues.front().severity, Severity::warning);
    EXPECT_FALSE(microarray.blockingIssue().has_value());
    EXPECT_FALSE(microarray.actionDisabledReasonDE().has_value());

    // A warning first, blocking issues after it: the first blocking one counts.
    BAMFile noY = genome("chr", grch37Chr1, {});
    noY.chromosomeStats.removeIf([](const BAMChromosomeStats& s) { return s.name == u"chrY"; });
    const auto yDNA = BAMFileProfile::make(noY).workflowPreflight(Workflow::yDNA);
    ASSERT_TRUE(yDNA.blockingIssue().has_value());
    EXPECT_EQ(yDNA.blockingIssue()->messageDE, QStringLiteral("chrY/Y-Contig fehlt; Y-DNA-Export nicht auswertbar."));
    EXPECT_EQ(yDNA.actionDisabledReasonDE(), QStringLiteral("chrY/Y-Contig fehlt; Y-DNA-Export nicht auswertbar."));
}

TEST(BAMFileProfile, RawValuesAreTheCaseNames)
{
    EXPECT_EQ(toRaw(Capability::xChromosome), QStringLiteral("xChromosome"));
    EXPECT_EQ(toRaw(Capability::cramReference), QStringLiteral("cramReference"));
    EXPECT_EQ(allCases<Capability>().size(), 7u);
    EXPECT_EQ(fromRaw<Confidence>(QStringLiteral("medium")), Confidence::medium);
    EXPECT_EQ(fromRaw<Severity>(QStringLiteral("blocking")), Severity::blocking);
    EXPECT_FALSE(fromRaw<Severity>(QStringLiteral("Blocking")).has_value());
}
