#include "Platform/FileQueries.h"
#include "Services/Artifacts/ArtifactLibraryRepository.h"
#include "Services/Artifacts/ArtifactLibraryScanner.h"
#include "Services/Core/FileDigest.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Exchange/KXRunCodec.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace veltor;

namespace {

class ArtifactLibraryScannerTest : public ::testing::Test {
protected:
    test::TestRoot root;
    QString tree = root.file(QStringLiteral("tree"));

    ManifestArtifact output(const QString& id, const QString& path, const QByteArray& bytes,
                            std::optional<QString> freshness = QStringLiteral("current"))
    {
        return {
            id, QStringLiteral("vcf"), path, FileDigest::sha256Hex(bytes), std::move(freshness), quint64(bytes.size())};
    }

    PipelineRunManifest manifest(const QString& runId, const QString& sample, QList<ManifestArtifact> outputs) const
    {
        PipelineRunManifest m;
        m.runId = runId;
        m.pipelineId = QStringLiteral("vcf-calling");
        m.sampleId = sample;
        m.startedAt = QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);
        m.status = PipelineRunStatus::succeeded;
        m.inputs = {{QStringLiteral("bam"), QStringLiteral("bam"), tree + QStringLiteral("/in.bam")}};
        m.outputs = std::move(outputs);
        m.tools = {{QStringLiteral("samtools"), QStringLiteral("samtools")},
                   {QStringLiteral("bcftools"), QStringLiteral("bcftools")}};
        m.schemaVersion = PipelineRunManifest::currentSchemaVersion();
        return m;
    }

    void writeManifest(const QString& folder, const PipelineRunManifest& m) const
    {
        PipelineRunManifestWriter::write(m, folder + QStringLiteral("/") + PipelineRunManifest::fileName(m.sampleId));
    }

    QMap<QString, VeltorArtifactStatus> statuses(const ArtifactLibraryScanResult& result) const
    {
        QMap<QString, VeltorArtifactStatus> map;
        for (const VeltorArtifactRecord& r : result.records)
            map.insert(FileQueries::lastComponent(r.path), r.status);
        return map;
    }
};

TEST_F(ArtifactLibraryScannerTest, TwoRunsWithAnEditedOutputAndEveryFreshness)
{
    const QString a = root.writeFile(QStringLiteral("tree/A/a.vcf"), "alpha");
    const QString edited = root.writeFile(QStringLiteral("tree/A/edited.vcf"), "before");
    const QString sameSize = root.writeFile(QStringLiteral("tree/A/same-size.vcf"), "12345");
    ManifestArtifact noDigest = output(QStringLiteral("nd"), root.writeFile(QStringLiteral("tree/A/nd.vcf"), "x"), "x");
    noDigest.sha256.reset();
    writeManifest(
        tree + QStringLiteral("/A"),
        manifest(
            QStringLiteral("RUN-A"), QStringLiteral("S1"),
            {output(QStringLiteral("a"), a, "alpha"), output(QStringLiteral("e"), edited, "before"),
             output(QStringLiteral("s"), sameSize, "54321"), noDigest,
             output(QStringLiteral("g"), tree + QStringLiteral("/A/gone.vcf"), "g", QStringLiteral("foreign")),
             output(QStringLiteral("f"), root.writeFile(QStringLiteral("tree/A/f.vcf"), "f"), "f",
                    QStringLiteral("foreign")),
             output(QStringLiteral("c"), root.writeFile(QStringLiteral("tree/A/case.vcf"), "c"), "c",
                    QStringLiteral("Current")),
             output(QStringLiteral("n"), root.writeFile(QStringLiteral("tree/A/none.vcf"), "n"), "n", std::nullopt),
             output(QStringLiteral("i"), root.writeFile(QStringLiteral("tree/A/inv.vcf"), "i"), "i",
                    QStringLiteral("invalid"))}));
    root.writeFile(QStringLiteral("tree/A/edited.vcf"), "before, and after"); // grown since the run
    writeManifest(tree + QStringLiteral("/B/deeper"),
                  manifest(QStringLiteral("RUN-B"), QStringLiteral("S2"),
                           {output(QStringLiteral("b"), root.writeFile(QStringLiteral("tree/B/b.vcf"), "bravo"),
                                   "bravo", QStringLiteral("stale"))}));

    const ArtifactLibraryScanResult result = ArtifactLibraryScanner::scan(tree);
    EXPECT_EQ(result.records.size(), 10);
    const QMap<QString, VeltorArtifactStatus> expected{
        {QStringLiteral("a.vcf"), VeltorArtifactStatus::current},
        {QStringLiteral("edited.vcf"), VeltorArtifactStatus::stale},
        {QStringLiteral("same-size.vcf"), VeltorArtifactStatus::stale},
        {QStringLiteral("nd.vcf"), VeltorArtifactStatus::stale},
        {QStringLiteral("gone.vcf"), VeltorArtifactStatus::missing},
        {QStringLiteral("f.vcf"), VeltorArtifactStatus::foreign},
        {QStringLiteral("case.vcf"), VeltorArtifactStatus::unknown},
        {QStringLiteral("none.vcf"), VeltorArtifactStatus::unknown},
        {QStringLiteral("inv.vcf"), VeltorArtifactStatus::invalid},
        {QStringLiteral("b.vcf"), VeltorArtifactStatus::stale},
    };
    EXPECT_EQ(statuses(result), expected);

    const VeltorArtifactRecord& first =
        result.records.first().runID == QStringLiteral("RUN-A") ? result.records.first() : result.records.last();
    EXPECT_EQ(first.tool, QStringLiteral("bcftools, samtools"));
    EXPECT_EQ(first.tags, QStringList{QStringLiteral("vcf-calling")});
    EXPECT_EQ(first.createdAt, QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC));
    EXPECT_FALSE(first.note);
    for (const VeltorArtifactRecord& r : result.records) {
        const KXRunDocument document = result.runDocuments.value(json::uuidText(r.id));
        EXPECT_EQ(document.runID, *r.runID);
        EXPECT_EQ(document.artifacts.first().id, QStringLiteral("bam")); // inputs come first
    }
    EXPECT_EQ(result.runDocuments.size(), 10);

    // The same tree gives the same identifiers.
    QList<QUuid> ids, again;
    for (const auto& r : result.records)
        ids.append(r.id);
    for (const auto& r : ArtifactLibraryScanner::scan(tree).records)
        again.append(r.id);
    std::sort(ids.begin(), ids.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(ids, again);
}

TEST_F(ArtifactLibraryScannerTest, StableIdentifierIsTheDigestPrefixOfRunArtifactAndPath)
{
    const QByteArray digest = FileDigest::sha256("R1|vcf|/out/a.vcf");
    EXPECT_EQ(
        ArtifactLibraryScanner::stableID(QStringLiteral("R1"), QStringLiteral("vcf"), QStringLiteral("/out/a.vcf"))
            .toRfc4122(),
        digest.left(16));
    EXPECT_NE(
        ArtifactLibraryScanner::stableID(QStringLiteral("R1"), QStringLiteral("vcf"), QStringLiteral("/out2/a.vcf")),
        ArtifactLibraryScanner::stableID(QStringLiteral("R1"), QStringLiteral("vcf"), QStringLiteral("/out/a.vcf")));
}

TEST_F(ArtifactLibraryScannerTest, SkipsHiddenFoldersUnreadableManifestsAndFoldersNamedLikeManifests)
{
    const QString a = root.writeFile(QStringLiteral("tree/ok/a.vcf"), "a");
    writeManifest(tree + QStringLiteral("/ok"),
                  manifest(QStringLiteral("R"), QStringLiteral("S"), {output(QStringLiteral("a"), a, "a")}));
    writeManifest(tree + QStringLiteral("/.hidden"),
                  manifest(QStringLiteral("H"), QStringLiteral("S"), {output(QStringLiteral("a"), a, "a")}));
    root.writeFile(QStringLiteral("tree/bad/X_pipeline-run-manifest.json"), "{ not json");
    QDir().mkpath(tree + QStringLiteral("/dir/Y_pipeline-run-manifest.json"));
    root.writeFile(QStringLiteral("tree/other/Z_pipeline-run-manifest.JSON"), "{}");
    // No outputs: no records and no document.
    writeManifest(tree + QStringLiteral("/empty"), manifest(QStringLiteral("E"), QStringLiteral("S"), {}));

    const ArtifactLibraryScanResult result = ArtifactLibraryScanner::scan(tree);
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records.first().runID, QStringLiteral("R"));
    EXPECT_EQ(result.runDocuments.size(), 1);
    EXPECT_EQ(ArtifactLibraryScanner::scan(root.file(QStringLiteral("no-such-folder"))), ArtifactLibraryScanResult{});
}

TEST_F(ArtifactLibraryScannerTest, SpecialFilesNamedInAManifestOrAsAManifestAreRefusedAtOnce)
{
    const QString fifo = tree + QStringLiteral("/F/output.fifo");
    QDir().mkpath(tree + QStringLiteral("/F"));
    ASSERT_TRUE(test::plantSpecialFile(test::SpecialKind::fifo, fifo));
    const QString deviceLink = tree + QStringLiteral("/F/zero.vcf");
    ASSERT_TRUE(test::plantSpecialFile(test::SpecialKind::deviceLink, deviceLink));
    ManifestArtifact fifoOutput = output(QStringLiteral("fifo"), fifo, "");
    ManifestArtifact deviceOutput = output(QStringLiteral("zero"), deviceLink, "");
    ManifestArtifact devZero = output(QStringLiteral("dev"), QStringLiteral("/dev/zero"), "");
    writeManifest(tree + QStringLiteral("/F"),
                  manifest(QStringLiteral("RUN-F"), QStringLiteral("S"), {fifoOutput, deviceOutput, devZero}));
    const QString fifoManifest = tree + QStringLiteral("/F/Q_pipeline-run-manifest.json");
    ASSERT_TRUE(test::plantSpecialFile(test::SpecialKind::fifo, fifoManifest));

    ArtifactLibraryScanResult result;
    test::runWithWatchdog("scan", {fifo, fifoManifest}, [&] { result = ArtifactLibraryScanner::scan(tree); });
    ASSERT_EQ(result.records.size(), 3);
    for (const VeltorArtifactRecord& r : result.records)
        EXPECT_EQ(r.status, VeltorArtifactStatus::stale) << r.path.toStdString();
}

TEST_F(ArtifactLibraryScannerTest, CancelledScanThrows)
{
    const QString a = root.writeFile(QStringLiteral("tree/ok/a.vcf"), "a");
    writeManifest(tree + QStringLiteral("/ok"),
                  manifest(QStringLiteral("R"), QStringLiteral("S"), {output(QStringLiteral("a"), a, "a")}));
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(ArtifactLibraryScanner::scan(tree, token), CancellationError);
    EXPECT_THROW(ArtifactLibraryScanner::status(output(QStringLiteral("a"), a, "a"), true, token), CancellationError);
}

TEST_F(ArtifactLibraryScannerTest, ScanIntoRepositoryThenExportOneRun)
{
    const QString a = root.writeFile(QStringLiteral("tree/A/a.vcf"), "alpha");
    PipelineRunManifest m =
        manifest(QStringLiteral("RUN-A"), QStringLiteral("S1"), {output(QStringLiteral("a"), a, "alpha")});
    m.parameters.insert(QStringLiteral("outputDirectory"), VeltorRuntime::homeDirectory() + QStringLiteral("/results"));
    writeManifest(tree + QStringLiteral("/A"), m);
    ArtifactLibraryRepository repository(root.file(QStringLiteral("library")));
    repository.replace(ArtifactLibraryScanner::scan(tree));
    ArtifactIndexQuery query;
    query.text = QStringLiteral("a.vcf");
    const ArtifactIndexPage page = repository.search(query);
    ASSERT_EQ(page.records.size(), 1);
    const QString destination = root.file(QStringLiteral("share/run.kxrun"));
    repository.exportRun(page.records.first().id, destination);
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains(VeltorRuntime::homeDirectory().toUtf8()));
    const KXRunDocument document = KXRunCodec::decode(bytes);
    EXPECT_EQ(document.parameters.value(QStringLiteral("outputDirectory")), QStringLiteral("~/results"));
    EXPECT_EQ(document.artifacts.last().relativePath, QStringLiteral("a.vcf"));
}

} // namespace
