#include "Services/Pipeline/PipelineRunArtifactCollector.h"

#include "Models/ArtifactReuse.h"
#include "PipelineTestFiles.h"
#include "Services/Core/Error.h"
#include "Services/Core/FileDigestCache.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace veltor;
using namespace veltor::test;
namespace Collector = PipelineRunArtifactCollector;

namespace {

PipelineResumeContext contextFor(const QString& outputDirectory, std::optional<QString> bam = std::nullopt)
{
    PipelineResumeContext context;
    context.outputDirectory = outputDirectory;
    context.sampleBase = QStringLiteral("S");
    context.bamURL = std::move(bam);
    return context;
}

// "id kind relative-path" of every entry, in the collector's order.
QStringList summary(const QList<ManifestArtifact>& entries, const QString& root)
{
    QStringList lines;
    for (const ManifestArtifact& entry : entries)
        lines.append(entry.id + QLatin1Char(' ') + entry.kind + QLatin1Char(' ') + entry.path.mid(root.size() + 1));
    return lines;
}

const ManifestArtifact* entryFor(const QList<ManifestArtifact>& entries, const QString& path)
{
    for (const ManifestArtifact& entry : entries)
        if (entry.path == path)
            return &entry;
    return nullptr;
}

} // namespace

TEST(PipelineRunArtifactCollector, CollectsNewAndChangedFilesAgainstTheBaseline)
{
    ScratchFolder out;
    const QString unchanged = out.writeFile(QStringLiteral("old/unchanged.tsv"), "kept\n");
    const QString rewritten = out.writeFile(QStringLiteral("S_stats.txt"), "old stats\n");
    const QString touched = out.writeFile(QStringLiteral("same-size.json"), "{\"a\":1}");
    const QString sameStamp = out.writeFile(QStringLiteral("same-stamp.tsv"), "aaaa\n");
    const QString deleted = out.writeFile(QStringLiteral("deleted.html"), "<p>");

    const PipelineRunOutputSnapshot baseline = Collector::captureBaseline(out.path());
    ASSERT_EQ(baseline.filesByPath.size(), 5);

    writeAll(rewritten, "new, longer stats\n");
    shiftModificationTime(touched, 5); // same size, later date
    // Same size and exactly the same modification date (to the nanosecond): not a change.
    {
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(sameStamp).constData(), &before), 0);
        writeAll(sameStamp, "bbbb\n");
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(sameStamp).constData(), times, 0), 0);
    }
    QFile::remove(deleted);
    out.writeFile(QStringLiteral("sub/dir/x.tsv"), "new\n");
    out.writeFile(QStringLiteral("NOEXT"), "data");
    out.writeFile(QStringLiteral("x.vcf"), "##fileformat=VCFv4.2\n");
    out.writeFile(QStringLiteral("x.bam.bai"), "not checked against its BAM");

    const QList<ManifestArtifact> entries = Collector::collect({}, contextFor(out.path()), baseline, {});
    EXPECT_EQ(summary(entries, out.path()),
              (QStringList{
                  "output.NOEXT file NOEXT",
                  "output.S_stats.txt textReport S_stats.txt",
                  "output.same-size.json jsonReport same-size.json",
                  "output.sub.dir.x.tsv tsv sub/dir/x.tsv",
                  "output.x.bam.bai bamIndex x.bam.bai",
                  "output.x.vcf vcf x.vcf",
              }));
    EXPECT_FALSE(entryFor(entries, unchanged));

    const ManifestArtifact* stats = entryFor(entries, rewritten);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->byteSize, 18u);
    EXPECT_EQ(stats->sha256,
              QString::fromLatin1(QCryptographicHash::hash("new, longer stats\n", QCryptographicHash::Sha256).toHex()));
    EXPECT_FALSE(stats->freshness.has_value());
}

TEST(PipelineRunArtifactCollector, AMissingFolderAtRunStartMakesEveryFileNew)
{
    ScratchFolder scratch;
    const QString out = scratch.path() + QStringLiteral("/not-yet");
    const PipelineRunOutputSnapshot baseline = Collector::captureBaseline(out);
    EXPECT_EQ(baseline, PipelineRunOutputSnapshot::empty());

    scratch.writeFile(QStringLiteral("not-yet/S_Aldy_PGx.txt"), "*1/*2\n");
    scratch.writeFile(QStringLiteral("not-yet/S_fastp.html"), "<html>");
    EXPECT_EQ(summary(Collector::collect({PipelineStepType::aldyPGx}, contextFor(out), baseline, {}), out),
              (QStringList{"aldyPGx textReport S_Aldy_PGx.txt", "output.S_fastp.html htmlReport S_fastp.html"}));
}

TEST(PipelineRunArtifactCollector, ExpectedAlignmentAndVariantsComeWithTheirIndexOnce)
{
    ScratchFolder out;
    const PipelineRunOutputSnapshot baseline = Collector::captureBaseline(out.path());
    makeIndexedBAM(out.file(QStringLiteral("S.markdup.bam")));
    makeBGZF(out.file(QStringLiteral("S_variants.vcf.gz")),
             "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=5000>\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
             "chr1\t100\t.\tA\tG\t50\tPASS\t.\n");
    runTool(QStringLiteral("/usr/bin/tabix"),
            {QStringLiteral("-p"), QStringLiteral("vcf"), out.file(QStringLiteral("S_variants.vcf.gz"))});

    const QList<ManifestArtifact> entries =
        Collector::collect({PipelineStepType::alignFASTQ, PipelineStepType::qcCheck, PipelineStepType::callVariants},
                           contextFor(out.path(), out.file(QStringLiteral("S.markdup.bam"))), baseline, {});
    EXPECT_EQ(summary(entries, out.path()),
              (QStringList{
                  "alignFASTQ bam S.markdup.bam",
                  "alignFASTQ.index bamIndex S.markdup.bam.bai",
                  "callVariants vcfGZ S_variants.vcf.gz",
                  "callVariants.index vcfIndex S_variants.vcf.gz.tbi",
              }));
}

TEST(PipelineRunArtifactCollector, AnExpectedOutputIsListedEvenWhenUnchanged)
{
    ScratchFolder out;
    makeIndexedBAM(out.file(QStringLiteral("S.markdup.bam")));
    // The cached alignment was there before the run and was reused.
    const PipelineRunOutputSnapshot baseline = Collector::captureBaseline(out.path());
    EXPECT_EQ(
        summary(Collector::collect({PipelineStepType::alignFASTQ}, contextFor(out.path()), baseline, {}), out.path()),
        (QStringList{"alignFASTQ bam S.markdup.bam", "alignFASTQ.index bamIndex S.markdup.bam.bai"}));
}

TEST(PipelineRunArtifactCollector, AnUnindexedOrTruncatedBAMIsLeftOutAsExpectedOutput)
{
    ScratchFolder out;
    const PipelineRunOutputSnapshot baseline = Collector::captureBaseline(out.path());
    const QString bam = out.file(QStringLiteral("S.markdup.bam"));
    makeIndexedBAM(bam);
    ASSERT_TRUE(QFile::remove(bam + QStringLiteral(".bai")));

    // Without index: only found as a new file, with no index requirement.
    EXPECT_EQ(
        summary(Collector::collect({PipelineStepType::alignFASTQ}, contextFor(out.path()), baseline, {}), out.path()),
        QStringList{"output.S.markdup.bam bam S.markdup.bam"});

    // Truncated (no end block) with its index: left out everywhere, and so is its index.
    makeIndexedBAM(bam);
    const QByteArray whole = readAll(bam);
    writeAll(bam, whole.left(whole.size() - 28));
    const QString other = out.file(QStringLiteral("other.bam"));
    makeIndexedBAM(other);
    writeAll(other, readAll(other).chopped(28));
    EXPECT_EQ(
        summary(Collector::collect({PipelineStepType::alignFASTQ}, contextFor(out.path()), baseline, {}), out.path()),
        (QStringList{"output.S.markdup.bam.bai bamIndex S.markdup.bam.bai",
                     "output.other.bam.bai bamIndex other.bam.bai"}));
}

TEST(PipelineRunArtifactCollector, IgnoredExcludedHiddenAndLinkedFilesAreNeverDiscovered)
{
    ScratchFolder out;
    const PipelineRunOutputSnapshot baseline = Collector::captureBaseline(out.path());
    out.writeFile(QStringLiteral("result.tsv"), "r\n");
    out.writeFile(QStringLiteral("download.partial"), "p");
    out.writeFile(QStringLiteral("scratch.TMP"), "t");
    out.writeFile(QStringLiteral("result.tsv.veltor-artifact.json"), "{}");
    out.writeFile(QStringLiteral(".hidden.tsv"), "h");
    out.writeFile(QStringLiteral(".git/config.txt"), "g");
    out.writeFile(QStringLiteral("work/.nextflow/log.txt"), "n");
    const QString manifest = out.writeFile(QStringLiteral("S_pipeline-run-manifest.json"), "{}");
    ScratchFolder elsewhere;
    const QString target = elsewhere.writeFile(QStringLiteral("real.tsv"), "x");
    ASSERT_TRUE(QFile::link(target, out.file(QStringLiteral("link.tsv"))));
    ASSERT_TRUE(QFile::link(elsewhere.path(), out.file(QStringLiteral("linked-folder"))));
    // A sibling whose name merely begins with the folder's name is outside it.
    const QString sibling = out.path() + QStringLiteral("-sibling/x.tsv");
    writeAll(sibling, "s");

    const QList<ManifestArtifact> entries = Collector::collect(
        {}, contextFor(out.path()), baseline, {out.path() + QStringLiteral("/./") + "S_pipeline-run-manifest.json"});
    EXPECT_EQ(summary(entries, out.path()), QStringList{"output.result.tsv tsv result.tsv"});
    EXPECT_FALSE(entryFor(entries, manifest));
    QFile::remove(sibling);
    QDir(out.path() + QStringLiteral("-sibling")).removeRecursively();
}

TEST(PipelineRunArtifactCollector, FreshnessComesFromTheSidecar)
{
    ScratchFolder out;
    ScratchFolder inputs;
    const QString bam = inputs.writeFile(QStringLiteral("S.bam"), "bam bytes");
    const PipelineRunOutputSnapshot baseline = Collector::captureBaseline(out.path());
    const QString current = out.writeFile(QStringLiteral("S_Aldy_PGx.txt"), "*1/*2\n");
    const QString stale = out.writeFile(QStringLiteral("S_KILDA_LPA.tsv"), "CN\t42\n");
    const QString foreign = out.writeFile(QStringLiteral("S_ExpansionHunter.json"), "{}");
    const QString gone = inputs.writeFile(QStringLiteral("gone.bam"), "x");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ArtifactReuse::ArtifactProvenance::write(QUrl::fromLocalFile(current), ArtifactReuse::Kind::aldyPGx,
                                             QUrl::fromLocalFile(bam), QStringLiteral("S"), now);
    ArtifactReuse::ArtifactProvenance::write(QUrl::fromLocalFile(stale), ArtifactReuse::Kind::kildaLPA,
                                             QUrl::fromLocalFile(bam), QStringLiteral("S"), now);
    ArtifactReuse::ArtifactProvenance::write(QUrl::fromLocalFile(foreign), ArtifactReuse::Kind::expansionHunter,
                                             QUrl::fromLocalFile(gone), QStringLiteral("S"), now);
    QFile::remove(gone);
    writeAll(bam, "bam bytes, now longer");
    ArtifactReuse::ArtifactProvenance::write(QUrl::fromLocalFile(current), ArtifactReuse::Kind::aldyPGx,
                                             QUrl::fromLocalFile(bam), QStringLiteral("S"), now);

    const QList<ManifestArtifact> entries = Collector::collect(
        {PipelineStepType::aldyPGx, PipelineStepType::kildaAnalysis, PipelineStepType::expansionHunter},
        contextFor(out.path()), baseline, {});
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entryFor(entries, current)->freshness, QStringLiteral("current"));
    EXPECT_EQ(entryFor(entries, stale)->freshness, QStringLiteral("stale"));
    EXPECT_EQ(entryFor(entries, foreign)->freshness, QStringLiteral("foreign"));
    EXPECT_EQ(entryFor(entries, foreign)->id, QStringLiteral("expansionHunter"));
}

TEST(PipelineRunArtifactCollector, ACancelStopsTheCollectionWithCancellationError)
{
    ScratchFolder out;
    const PipelineRunOutputSnapshot baseline = Collector::captureBaseline(out.path());
    makeIndexedBAM(out.file(QStringLiteral("S.markdup.bam")));
    out.writeFile(QStringLiteral("S_stats.txt"), "stats\n");
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(Collector::collect({PipelineStepType::alignFASTQ}, contextFor(out.path()), baseline, {}, cancelled),
                 CancellationError);
}

// The checkpoint's fingerprint of an output and the manifest's digest of it
// come from one read of the file.
TEST(PipelineRunArtifactCollector, AnOutputTheStepCacheHashedIsNotReadAgain)
{
    ScratchFolder out;
    const PipelineRunOutputSnapshot baseline = Collector::captureBaseline(out.path());
    const QString bam = out.file(QStringLiteral("S.markdup.bam"));
    makeIndexedBAM(bam);
    std::this_thread::sleep_for(std::chrono::milliseconds(FileContentIdentity::settleMilliseconds + 50));

    const quint64 before = FileDigestCache::shared().computations();
    const std::optional<PipelineFileFingerprint> recorded = PipelineFileFingerprint::capture(bam);
    const std::optional<PipelineFileFingerprint> index = PipelineFileFingerprint::capture(bam + QStringLiteral(".bai"));
    ASSERT_TRUE(recorded && index);
    const QList<ManifestArtifact> entries =
        Collector::collect({PipelineStepType::alignFASTQ}, contextFor(out.path()), baseline, {});
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entryFor(entries, bam)->sha256, recorded->sha256);
    EXPECT_EQ(entryFor(entries, bam + QStringLiteral(".bai"))->sha256, index->sha256);
    EXPECT_EQ(FileDigestCache::shared().computations() - before, 2u);
}
