#include "Services/PipelineStatus/PipelineResourceAvailability.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltor;
using T = PipelineStepType;
namespace A = PipelineResourceAvailability;

namespace {

WorkflowPreset preset(std::initializer_list<T> enabled, std::optional<QString> referenceVeltor = std::nullopt)
{
    WorkflowPresetFields fields;
    fields.id = QUuid::createUuid();
    fields.referenceVeltor = referenceVeltor;
    for (const T type : enabled)
        fields.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
    return WorkflowPreset(fields);
}

class PipelineResourceAvailabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        library = root.filePath("library");
        ASSERT_TRUE(QDir().mkpath(library));
        state.referenceLibraryPath = library;
    }

    QString write(const QString& name, const QByteArray& bytes = "x")
    {
        const QString path = QDir(library).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static BAMFile alignment(VeltorBuild build, bool chr = true)
    {
        BAMFile file(QUrl::fromLocalFile("/data/sample.bam"), false);
        file.build = build;
        file.useChrPrefix = chr;
        return file;
    }

    QTemporaryDir root;
    QString library;
    PipelineResourceState state;
};

} // namespace

TEST_F(PipelineResourceAvailabilityTest, RegularNonEmptyFile)
{
    const QString empty = write("empty.chain", "");
    const QString full = write("full.chain");
    ASSERT_TRUE(QDir(library).mkdir("folder.chain"));
    EXPECT_FALSE(A::isRegularNonEmptyFile(std::nullopt));
    EXPECT_FALSE(A::isRegularNonEmptyFile(empty));
    EXPECT_FALSE(A::isRegularNonEmptyFile(QDir(library).filePath("folder.chain")));
    EXPECT_FALSE(A::isRegularNonEmptyFile(QDir(library).filePath("missing")));
    EXPECT_TRUE(A::isRegularNonEmptyFile(full));

    state.chainFileHg38ToHg19 = empty;
    state.chainFileHg19ToHg38 = QDir(library).filePath("folder.chain");
    state.hg19ReferenceFile = full;
    EXPECT_FALSE(A::isReferenceAvailable(state, "liftover-chain-hg38-hg19"));
    EXPECT_FALSE(A::isReferenceAvailable(state, "liftover-chain-hg19-hg38"));
    EXPECT_TRUE(A::isReferenceAvailable(state, "liftover-target-hg19"));
    EXPECT_FALSE(A::isReferenceAvailable(state, "liftover-target-hg38"));
}

TEST_F(PipelineResourceAvailabilityTest, ReferenceForBuild)
{
    write("hs38d1.fa");
    write("hg38.fa", ""); // empty: passed over
    write("GRCh37.fa.gz");
    EXPECT_EQ(A::resolvedReferenceForBuild(state, std::nullopt, false), std::nullopt);
    EXPECT_EQ(A::resolvedReferenceForBuild(state, VeltorBuild::hg38, false), QDir(library).filePath("hs38d1.fa"));
    EXPECT_EQ(A::resolvedReferenceForBuild(state, VeltorBuild::hg19, false), QDir(library).filePath("GRCh37.fa.gz"));
    EXPECT_EQ(A::resolvedReferenceForBuild(state, VeltorBuild::hs37d5, false), std::nullopt);
    EXPECT_EQ(A::resolvedReferenceForBuild(state, VeltorBuild::unknown, false), std::nullopt);

    // No library: only a loaded file's own usable reference of that build counts.
    const QString own = root.filePath("own.fa");
    {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(">1\nA\n");
    }
    state.referenceLibraryPath.reset();
    BAMFile loaded = alignment(VeltorBuild::hg19);
    loaded.referenceFile = QUrl::fromLocalFile(own);
    state.alignment = loaded;
    EXPECT_EQ(A::resolvedReferenceForBuild(state, VeltorBuild::hg19, true), own);
    EXPECT_EQ(A::resolvedReferenceForBuild(state, VeltorBuild::hg19, false), std::nullopt);
    EXPECT_EQ(A::resolvedReferenceForBuild(state, VeltorBuild::hg38, true), std::nullopt);
}

TEST_F(PipelineResourceAvailabilityTest, LoadedFileWhoseContigsMatchNoFastaGetsNone)
{
    write("hg38.fa");
    write("hg38.fa.fai", "chr1\t1000\t6\t60\t61\n");
    BAMFile loaded = alignment(VeltorBuild::hg38);
    loaded.referenceFile = QUrl::fromLocalFile(root.filePath("gone.fa"));
    loaded.chromosomeStats = {{"chr1", 2000, 10}};
    state.alignment = loaded;
    // The automatic selection is final: the name candidates are not tried.
    EXPECT_EQ(A::resolvedReferenceForBuild(state, VeltorBuild::hg38, true), std::nullopt);
    EXPECT_FALSE(A::isReferenceAvailable(state, "microarray-reference"));
    EXPECT_EQ(A::resolvedReferenceForBuild(state, VeltorBuild::hg38, false), QDir(library).filePath("hg38.fa"));
}

TEST_F(PipelineResourceAvailabilityTest, AssemblyMatchingAndInstallation)
{
    state.assemblies = {
        {"hs38d1", VeltorBuild::hg38, "https://example.invalid/hs38d1.fa.gz", std::nullopt},
        {"hs37d5", VeltorBuild::hs37d5, "https://example.invalid/hs37d5.fa.gz", std::nullopt},
        {"Mein Genom", VeltorBuild::hg38, "file://mine.fa", QStringLiteral("mine-v2.fa")},
    };
    EXPECT_EQ(A::referenceAssembly(state, "hs38d1")->name, "hs38d1");
    EXPECT_EQ(A::referenceAssembly(state, "mine")->name, "Mein Genom");
    EXPECT_EQ(A::referenceAssembly(state, "37")->name, "hs37d5"); // name contains the key
    EXPECT_FALSE(A::referenceAssembly(state, "hg19").has_value());

    EXPECT_FALSE(A::isReferenceAvailable(state, "hs38d1"));
    write("hs38d1.fa");
    EXPECT_FALSE(A::isReferenceAvailable(state, "hs38d1")); // no index yet
    write("hs38d1.fa.fai");
    EXPECT_TRUE(A::isReferenceAvailable(state, "hs38d1"));
    write("mine-v2.fa");
    ASSERT_TRUE(QFile::link(QDir(library).filePath("mine-v2.fa"), QDir(library).filePath("mine-v2.fa.fai")));
    EXPECT_FALSE(A::isReferenceAvailable(state, "Mein Genom")); // a linked index does not count
    EXPECT_FALSE(A::isReferenceAvailable(state, "no-such-key"));
    EXPECT_EQ(A::referenceDisplayName("no-such-key"), "no-such-key");

    // The workspace's own answer wins when it is given.
    state.isAssemblyDownloaded = [](const PipelineReferenceAssembly& a) { return a.name == "Mein Genom"; };
    EXPECT_TRUE(A::isReferenceAvailable(state, "Mein Genom"));
    EXPECT_FALSE(A::isReferenceAvailable(state, "hs38d1"));
}

TEST_F(PipelineResourceAvailabilityTest, LookAheadToTheProducedAlignment)
{
    state.assemblies = {
        {"hs38d1", VeltorBuild::hg38, "https://example.invalid/hs38d1.fa.gz", std::nullopt},
        {"hs37d5", VeltorBuild::hs37d5, "https://example.invalid/hs37d5.fa.gz", std::nullopt},
        {"odd", VeltorBuild::unknown, "file://odd.fa", QStringLiteral("odd.fa")},
    };
    write("hs37d5.fa");
    BAMFile loaded = alignment(VeltorBuild::hg38);
    state.alignment = loaded; // no hg38 FASTA: the plain test fails

    const WorkflowPreset alignFirst = preset({T::alignFASTQ, T::extractMicroarray}, "hs37d5");
    const WorkflowPreset exportFirst = preset({T::extractMicroarray, T::alignFASTQ}, "hs37d5");
    EXPECT_FALSE(A::isReferenceAvailable(state, "microarray-reference"));
    EXPECT_TRUE(A::isReferenceAvailable(state, "microarray-reference", alignFirst, true));
    EXPECT_FALSE(A::isReferenceAvailable(state, "microarray-reference", alignFirst, false));
    EXPECT_FALSE(A::isReferenceAvailable(state, "microarray-reference", exportFirst, true));

    // A produced record of unknown build answers false even when the plain test passes.
    write("hg38.fa");
    EXPECT_TRUE(A::isReferenceAvailable(state, "microarray-reference"));
    EXPECT_FALSE(
        A::isReferenceAvailable(state, "microarray-reference", preset({T::alignFASTQ, T::extractMicroarray}, "odd"), true));

    // ExpansionHunter: the planned alignment's build decides.
    const WorkflowPreset hunter = preset({T::alignFASTQ, T::expansionHunter}, "hs37d5");
    EXPECT_TRUE(A::isReferenceAvailable(state, "expansionhunter-reference", hunter, true));
    EXPECT_FALSE(A::isReferenceAvailable(state, "expansionhunter-reference",
                                         preset({T::alignFASTQ, T::expansionHunter}, "odd"), true));
}

TEST_F(PipelineResourceAvailabilityTest, ResourceKeysAndDisplayNames)
{
    EXPECT_FALSE(A::isReferenceAvailable(state, "dbsnp")); // no download model answer
    state.variantDatabaseFile = [](const QString& key) -> std::optional<QString> {
        return key == "clinvar" ? std::optional<QString>("/lib/clinvar.vcf.gz") : std::nullopt;
    };
    EXPECT_FALSE(A::isReferenceAvailable(state, "dbsnp"));
    EXPECT_TRUE(A::isReferenceAvailable(state, "clinvar"));
    state.hlaLaGraphInstalled = true;
    EXPECT_TRUE(A::isReferenceAvailable(state, "prg_mhc_grch38_withimgt"));
    EXPECT_FALSE(A::isReferenceAvailable(state, "kraken2"));

    QList<bool> asked;
    state.t1kInstallationComplete = [&](bool coordinates) {
        asked << coordinates;
        return true;
    };
    EXPECT_TRUE(A::isReferenceAvailable(state, "t1k-kir-reference"));
    EXPECT_TRUE(A::isReferenceAvailable(state, "t1k-hla-coordinate"));
    state.alignment = alignment(VeltorBuild::hg38);
    EXPECT_TRUE(A::isReferenceAvailable(state, "t1k-hla-reference"));
    EXPECT_EQ(asked, (QList<bool>{false, true, true}));

    const std::pair<const char*, const char*> names[] = {
        {"dbsnp", "dbSNP"},          {"clinvar", "ClinVar"},   {"hla-la-graph", "HLA*LA Graph"},
        {"kraken2_db", "Kraken2 DB"}, {"hs38d1", "hs38d1"},     {"DBSNP", "DBSNP"},
    };
    for (const auto& [key, name] : names)
        EXPECT_EQ(A::referenceDisplayName(key), name);
}

TEST_F(PipelineResourceAvailabilityTest, PanelsThroughTheCatalogue)
{
    QStringList asked;
    state.isPanelInstalled = [&](const PanelDescriptor& panel) {
        asked << panel.id;
        return true;
    };
    EXPECT_TRUE(A::isPanelAvailable(state, "GRCh38"));
    EXPECT_FALSE(A::isPanelAvailable(state, "grch38"));
    EXPECT_EQ(asked, QStringList{"GRCh38"});
    state.isPanelInstalled = {};
    EXPECT_FALSE(A::isPanelAvailable(state, "GRCh38"));
}
