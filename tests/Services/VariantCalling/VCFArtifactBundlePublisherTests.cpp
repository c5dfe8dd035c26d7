// The bundle publication of a calling step's files, the end-of-file test of
// discovery and the suffix-to-kind table of the provenance sidecars.

#include "Services/VariantCalling/VCFArtifactBundlePublisher.h"

#include "Platform/PosixError.h"
#include "Services/Pipeline/ArtifactGroupPublisher.h"
#include "Services/Process/ProcessRunner.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor {
namespace {

using test::TestRoot;
using VCFArtifactBundlePublisher::StagedArtifact;

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every name in `folder` that is a leftover of a publication.
QStringList leftovers(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QStringList hidden;
    for (const QString& name : names) {
        if (name.startsWith(u'.'))
            hidden << name;
    }
    return hidden;
}

struct Bundle {
    TestRoot root;
    QString work = root.file(QStringLiteral("work"));
    QString out = root.file(QStringLiteral("out"));
    QList<StagedArtifact> staged;

    Bundle(bool withEarlier)
    {
        QDir().mkpath(work);
        QDir().mkpath(out);
        for (const char* name : {"S_EBV.vcf.gz", "S_EBV.vcf.gz.tbi", "S_EBV_summary.json"}) {
            const QString fileName = QLatin1String(name);
            staged.append(
                {root.writeFile(QStringLiteral("work/") + fileName, "new " + QByteArray(name)), out + u'/' + fileName});
            if (withEarlier)
                root.writeFile(QStringLiteral("out/") + fileName, "old " + QByteArray(name));
        }
    }
};

TEST(VCFArtifactBundlePublisher, AnEmptyBundleChangesNothing)
{
    EXPECT_NO_THROW(VCFArtifactBundlePublisher::publish({}));
}

TEST(VCFArtifactBundlePublisher, PublishesOverEarlierFilesAndConsumesTheStagedOnes)
{
    Bundle bundle(true);
    VCFArtifactBundlePublisher::publish(bundle.staged);
    for (const StagedArtifact& entry : std::as_const(bundle.staged)) {
        EXPECT_EQ(contentOf(entry.destination), "new " + QFileInfo(entry.destination).fileName().toUtf8());
        EXPECT_FALSE(QFileInfo::exists(entry.temporary));
    }
    EXPECT_TRUE(leftovers(bundle.out).isEmpty()) << leftovers(bundle.out).join(u' ').toStdString();
}

TEST(VCFArtifactBundlePublisher, AMissingStagedFileStopsBeforeAnythingChanges)
{
    Bundle bundle(true);
    QFile::remove(bundle.staged[1].temporary);
    try {
        VCFArtifactBundlePublisher::publish(bundle.staged);
        ADD_FAILURE() << "published";
    } catch (const VCFArtifactBundlePublisher::PublishError& error) {
        EXPECT_EQ(error.kind(), VCFArtifactBundlePublisher::PublishError::Kind::missing);
        EXPECT_EQ(error.path(), bundle.staged[1].temporary);
    }
    EXPECT_EQ(contentOf(bundle.staged[0].destination), "old S_EBV.vcf.gz");
    EXPECT_EQ(contentOf(bundle.staged[0].temporary), "new S_EBV.vcf.gz");
    EXPECT_EQ(contentOf(bundle.staged[2].temporary), "new S_EBV_summary.json");
}

// A move that fails half-way (after the first file went in): the earlier files
// are back under their own names, a destination that was free is free again,
// every staged file is gone and the move's own error reaches the caller.
TEST(VCFArtifactBundlePublisher, AFailedMoveRestoresTheEarlierBundleAndRemovesTheStagedFiles)
{
    ArtifactGroupPublisher::setStepHook([](std::string_view phase, int index) {
        if (phase == "commit" && index == 1)
            throw PosixError(EIO, QStringLiteral("injected"));
    });
    for (const bool withEarlier : {true, false}) {
        SCOPED_TRACE(withEarlier ? "over earlier files" : "into a free folder");
        Bundle bundle(withEarlier);
        try {
            VCFArtifactBundlePublisher::publish(bundle.staged);
            ADD_FAILURE() << "published";
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code(), EIO);
        }
        for (const StagedArtifact& entry : std::as_const(bundle.staged)) {
            const QByteArray name = QFileInfo(entry.destination).fileName().toUtf8();
            if (withEarlier)
                EXPECT_EQ(contentOf(entry.destination), "old " + name);
            else
                EXPECT_FALSE(QFileInfo::exists(entry.destination)) << name.constData();
            EXPECT_FALSE(QFileInfo::exists(entry.temporary)) << name.constData();
        }
        EXPECT_TRUE(leftovers(bundle.out).isEmpty()) << leftovers(bundle.out).join(u' ').toStdString();
    }
    ArtifactGroupPublisher::setStepHook(nullptr);
}

TEST(VCFArtifactBundlePublisher, ADestinationThatIsAFolderFailsAndKeepsTheEarlierFiles)
{
    Bundle bundle(true);
    QFile::remove(bundle.staged[2].destination);
    QDir().mkpath(bundle.staged[2].destination + QStringLiteral("/inside"));
    EXPECT_ANY_THROW(VCFArtifactBundlePublisher::publish(bundle.staged));
    EXPECT_EQ(contentOf(bundle.staged[0].destination), "old S_EBV.vcf.gz");
    EXPECT_EQ(contentOf(bundle.staged[1].destination), "old S_EBV.vcf.gz.tbi");
    EXPECT_TRUE(QFileInfo(bundle.staged[2].destination).isDir());
    EXPECT_FALSE(QFileInfo::exists(bundle.staged[0].temporary));
}

TEST(VCFArtifactBundlePublisher, EndOfFileBlockTellsCompleteFromCutFiles)
{
    TestRoot root;
    const QString plain = root.writeFile(QStringLiteral("calls.vcf"), "##fileformat=VCFv4.2\n#CHROM\tPOS\n");
    const auto zipped =
        ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), plain}, CancellationToken::none());
    ASSERT_TRUE(zipped.isSuccess()) << zipped.combined().toStdString();
    const QString vcf = plain + QStringLiteral(".gz");
    EXPECT_TRUE(VCFArtifactBundlePublisher::hasBGZFEOF(vcf));

    const QByteArray whole = contentOf(vcf);
    const QByteArray eof = whole.right(28);
    const QString cut = root.writeFile(QStringLiteral("cut.vcf.gz"), whole.left(whole.size() - 1));
    EXPECT_FALSE(VCFArtifactBundlePublisher::hasBGZFEOF(cut));
    // The end block alone is accepted; one byte less is not.
    EXPECT_TRUE(VCFArtifactBundlePublisher::hasBGZFEOF(root.writeFile(QStringLiteral("eof.gz"), eof)));
    EXPECT_FALSE(VCFArtifactBundlePublisher::hasBGZFEOF(root.writeFile(QStringLiteral("27.gz"), eof.mid(1))));
    // A gzip member header alone at the end is no end block.
    EXPECT_FALSE(VCFArtifactBundlePublisher::hasBGZFEOF(
        root.writeFile(QStringLiteral("header.gz"), QByteArray("\x1f\x8b\x08\x04", 4) + QByteArray(24, 'x'))));
    EXPECT_FALSE(VCFArtifactBundlePublisher::hasBGZFEOF(root.writeFile(QStringLiteral("empty.gz"), {})));
    EXPECT_FALSE(VCFArtifactBundlePublisher::hasBGZFEOF(root.file(QStringLiteral("absent.gz"))));
    EXPECT_FALSE(VCFArtifactBundlePublisher::hasBGZFEOF(root.path()));
    const QString fifo = root.file(QStringLiteral("fifo.vcf.gz"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(VCFArtifactBundlePublisher::hasBGZFEOF(fifo)); // returns at once, never waits for a writer
}

TEST(VCFArtifactBundlePublisher, ArtifactKindsComeFromExactSuffixes)
{
    using Kind = ArtifactReuse::Kind;
    const std::vector<std::pair<const char*, std::optional<Kind>>> cases{
        {"_chrM.bam", Kind::mtBAM},
        {"_chrM.vcf.gz", Kind::mtVCF},
        {"_chrM.fasta", Kind::mtFASTA},
        {"_EBV.vcf.gz", Kind::ebvVCF},
        {"_chrYM.bam", Kind::ymtBAM},
        {"_chrY.bam", Kind::yBAM},
        {"_chrY.vcf.gz", Kind::yVCF},
        {"_Veltor.txt", Kind::microarrayCombinedKit},
        {"_CombinedKit.txt", Kind::microarrayCombinedKit},
        {"_chrm.bam", std::nullopt},
        {"S_chrM.bam", std::nullopt},
        {"_chrM.bam ", std::nullopt},
        {"", std::nullopt},
        {"_variants.vcf.gz", std::nullopt},
    };
    for (const auto& [suffix, kind] : cases)
        EXPECT_EQ(VCFArtifactBundlePublisher::artifactKind(QLatin1String(suffix)), kind) << suffix;
}

} // namespace
} // namespace veltor
