#include "AlignmentModelFixture.h"

#include "Services/Core/Localization.h"

#include <QFile>

namespace veltor {
namespace {

class AlignmentResolution : public test::AlignmentModelFixture {
protected:
    void SetUp() override
    {
        AlignmentModelFixture::SetUp();
        library = test.file(QStringLiteral("library"));
        QDir().mkpath(library);
    }
    QString put(const QString& name) { return test.writeFile(QStringLiteral("library/") + name, ">c\nACGT\n"); }
    void loadBAMWithReference(const QString& reference)
    {
        BAMFile bam(QUrl::fromLocalFile(test.file(QStringLiteral("S.bam"))), false);
        bam.referenceFile = QUrl::fromLocalFile(reference);
        workspace->setBamFile(bam);
    }
    std::optional<QString> error() const { return app.lastError(); }
    QString library;
};

TEST_F(AlignmentResolution, TestReferenceWinsAndAMissingOneIsSkipped)
{
    workspace->setReferenceLibraryPath(library);
    const QString hg38 = put(QStringLiteral("hg38.fa"));
    const QString testRef = test.writeFile(QStringLiteral("test/mini.fa"), ">c\nA\n");
    model.setTestReferenceOverride(testRef);
    model.setFastqSelectedReference(QStringLiteral("hs37d5"));
    EXPECT_EQ(model.resolveAlignReference(), std::optional<QString>(testRef));
    EXPECT_TRUE(logged(QStringLiteral("🧪 Test-Referenz: mini.fa")));
    EXPECT_EQ(model.resolveExplicitFASTQReference(), std::optional<QString>(testRef));

    QFile::remove(testRef);
    model.setFastqSelectedReference(QStringLiteral("GRCh38_full_analysis_set"));
    EXPECT_EQ(model.resolveAlignReference(), std::optional<QString>(hg38));
}

TEST_F(AlignmentResolution, ChosenNamesMapToLibraryFiles)
{
    workspace->setReferenceLibraryPath(library);
    put(QStringLiteral("GRCh38.fa"));
    const QString hs38gz = put(QStringLiteral("hs38.fa.gz"));
    const QString loaded = test.writeFile(QStringLiteral("elsewhere/t2t.fa"), ">c\nA\n");

    model.setFastqSelectedReference(QStringLiteral("hs38DH"));
    EXPECT_EQ(model.resolveAlignReference(), std::optional<QString>(hs38gz)); // .fa missing, .fa.gz found

    // hg38 is searched as hg38.fa / hg38.fa.gz only, although GRCh38.fa exists.
    model.setFastqSelectedReference(QStringLiteral("GRCh38_full_analysis_set"));
    loadBAMWithReference(loaded);
    EXPECT_FALSE(model.resolveAlignReference());
    EXPECT_EQ(error(),
              std::optional<QString>(
                  l10n(QStringLiteral("error.ref.notFoundNamed"), QStringLiteral("GRCh38_full_analysis_set"))));

    // Not recognised: the loaded file's reference, else an error.
    model.setFastqSelectedReference(QStringLiteral("T2T-CHM13"));
    EXPECT_EQ(model.resolveAlignReference(), std::optional<QString>(loaded));
    EXPECT_FALSE(model.resolveExplicitFASTQReference());
    workspace->setBamFile(std::nullopt);
    EXPECT_FALSE(model.resolveAlignReference());
    EXPECT_EQ(
        error(),
        std::optional<QString>(l10n(QStringLiteral("error.ref.notRecognizedNamed"), QStringLiteral("T2T-CHM13"))));

    // An empty choice is a choice here, but none for the explicit lookup.
    app.setLastError(std::nullopt);
    model.setFastqSelectedReference(QString());
    EXPECT_FALSE(model.resolveAlignReference());
    EXPECT_TRUE(error().has_value());
    EXPECT_FALSE(model.resolveExplicitFASTQReference());
}

TEST_F(AlignmentResolution, DefaultsWithoutAChoice)
{
    EXPECT_FALSE(model.resolveAlignReference());
    EXPECT_EQ(error(), std::optional<QString>(l10n(QStringLiteral("error.ref.noneAvailable"))));

    const QString loaded = test.writeFile(QStringLiteral("elsewhere/ref.fa"), ">c\nA\n");
    loadBAMWithReference(loaded);
    EXPECT_EQ(model.resolveAlignReference(), std::optional<QString>(loaded)); // no library needed

    workspace->setBamFile(std::nullopt);
    workspace->setReferenceLibraryPath(library);
    EXPECT_FALSE(model.resolveAlignReference());
    EXPECT_EQ(error(), std::optional<QString>(l10n(QStringLiteral("error.ref.noneFound"))));
    const QString grch38 = put(QStringLiteral("GRCh38.fa"));
    EXPECT_EQ(model.resolveAlignReference(), std::optional<QString>(grch38));
    const QString hg19 = put(QStringLiteral("hg19.fa"));
    EXPECT_EQ(model.resolveAlignReference(), std::optional<QString>(hg19)); // earlier in the search order

    // The workflow's quiet lookup names the same file and never sets an error.
    app.setLastError(std::nullopt);
    QFile::remove(hg19);
    QFile::remove(grch38);
    EXPECT_FALSE(model.findAlignReference());
    EXPECT_FALSE(error().has_value());
}

TEST_F(AlignmentResolution, OutputPathsAndReadEstimate)
{
    const QString r1 = test.writeFile(QStringLiteral("data/NA12878_S1_L001_R1_001.fastq"), QByteArray(350, 'A'));
    const AlignmentModel::AlignOutputPaths paths = model.buildAlignOutputPaths(r1);
    const QString data = test.file(QStringLiteral("data"));
    EXPECT_EQ(paths.outDir, data);
    EXPECT_FALSE(paths.base.isEmpty());
    EXPECT_EQ(paths.outBAM, data + QStringLiteral("/") + paths.base + QStringLiteral(".markdup.bam"));
    EXPECT_EQ(paths.markdupReport, data + QStringLiteral("/") + paths.base + QStringLiteral("_markdup.txt"));
    EXPECT_TRUE(paths.rg.startsWith(QStringLiteral("@RG\\tID:") + paths.base + QStringLiteral("\\tSM:")));
    // A sample identifier that cleans to nothing falls back to the one of R1.
    EXPECT_EQ(model.buildAlignOutputPaths(r1, QStringLiteral("   ")).base, paths.base);
    EXPECT_EQ(model.buildAlignOutputPaths(r1, QStringLiteral("Probe7")).base, QStringLiteral("Probe7"));
    workspace->setOutputDirectory(test.file(QStringLiteral("out")));
    EXPECT_EQ(model.buildAlignOutputPaths(r1).outDir, test.file(QStringLiteral("out")));

    const auto sizes = model.estimateAlignReadCounts(r1, std::nullopt);
    EXPECT_DOUBLE_EQ(model.alignTotalReads(), 1.0);
    EXPECT_DOUBLE_EQ(model.alignEstimatedBatches(), 1.0);
    EXPECT_NEAR(sizes.r1SizeGB, 350.0 / (1 << 30), 1e-15);
    EXPECT_EQ(sizes.r2SizeGB, 0);
    // An empty R1 leaves the previous estimate.
    const QString empty = test.writeFile(QStringLiteral("data/empty_R1.fastq"), {});
    EXPECT_EQ(model.estimateAlignReadCounts(empty, r1).r1SizeGB, 0);
    EXPECT_DOUBLE_EQ(model.alignTotalReads(), 1.0);
}

TEST_F(AlignmentResolution, ResetsOfTheProgressDisplay)
{
    model.setAlignProgress(0.5);
    model.setAlignPhaseLabel(QStringLiteral("x"));
    operation.setCurrentTask(QStringLiteral("y"));
    operation.cancelCurrentOperation();
    model.resetAlignUIState();
    EXPECT_FALSE(operation.isCancelling());
    EXPECT_EQ(model.alignProgress(), 0);
    EXPECT_TRUE(model.alignPhaseLabel().isEmpty() && operation.currentTask().isEmpty() && model.alignETA().isEmpty());
}

} // namespace
} // namespace veltor
