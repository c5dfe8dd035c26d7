#include "Services/Pipeline/PipelineFileFingerprint.h"

#include "Services/Core/JsonCoding.h"

#include "PipelineTestFiles.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(PipelineFileFingerprint, DigestOfAFileLargerThanOneReadMatchesSha256sum)
{
    test::ScratchFolder root;
    // 9 MiB + 17 bytes: three reads, the last one short.
    QByteArray content;
    content.reserve(9 * 1024 * 1024 + 17);
    for (int i = 0; content.size() < 9 * 1024 * 1024 + 17; ++i)
        content.append(char((i * 131 + i / 7) & 0xff));
    content.truncate(9 * 1024 * 1024 + 17);
    const QString path = root.writeFile(QStringLiteral("big.bin"), content);

    const auto fingerprint = PipelineFileFingerprint::capture(path);
    ASSERT_TRUE(fingerprint);
    const QString expected =
        test::runTool(QStringLiteral("/usr/bin/sha256sum"), {path}).section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(fingerprint->sha256, expected);
    EXPECT_EQ(fingerprint->size, quint64(content.size()));
    EXPECT_EQ(fingerprint->path, path);
    ASSERT_TRUE(fingerprint->modificationTime);

    // Unchanged file: equal again; metadata-only never equals the full one.
    EXPECT_EQ(PipelineFileFingerprint::capture(path), fingerprint);
    const auto metadata = PipelineFileFingerprint::captureMetadata(path);
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->sha256);
    EXPECT_NE(*metadata, *fingerprint);
}

TEST(PipelineFileFingerprint, EmptyFileHasTheDigestOfEmptyInput)
{
    test::ScratchFolder root;
    const QString path = root.writeFile(QStringLiteral("empty"), {});
    const auto fingerprint = PipelineFileFingerprint::capture(path);
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint->size, 0u);
    EXPECT_EQ(fingerprint->sha256, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(PipelineFileFingerprint, FoldersAndMissingPathsHaveNoFingerprint)
{
    test::ScratchFolder root;
    const QString folder = root.file(QStringLiteral("folder/x")).chopped(2);
    QDir().mkpath(folder);
    const QString missing = root.file(QStringLiteral("missing.bam"));
    for (const QString& path : {folder, missing}) {
        EXPECT_FALSE(PipelineFileFingerprint::capture(path)) << path.toStdString();
        EXPECT_FALSE(PipelineFileFingerprint::captureMetadata(path)) << path.toStdString();
    }
    const PipelineFileFingerprint current = PipelineFileFingerprint::current(missing);
    EXPECT_EQ(current, (PipelineFileFingerprint{missing, 0, std::nullopt, std::nullopt}));
}

TEST(PipelineFileFingerprint, LinksAndDotComponents)
{
    test::ScratchFolder root;
    const QString target = root.writeFile(QStringLiteral("data/reads.fastq"), QByteArray(1000, 'A'));
    const QString link = root.file(QStringLiteral("links/reads.fastq"));
    ASSERT_TRUE(QFile::link(target, link));

    const auto throughLink = PipelineFileFingerprint::capture(link);
    ASSERT_TRUE(throughLink);
    EXPECT_EQ(throughLink->path, link); // the link's own path, standardised
    EXPECT_EQ(throughLink->size, 1000u);
    EXPECT_EQ(throughLink->sha256, PipelineFileFingerprint::capture(target)->sha256);
    EXPECT_EQ(PipelineFileFingerprint::captureMetadata(link)->size, 1000u);
    // A plain status read reports the link itself.
    EXPECT_NE(PipelineFileFingerprint::current(link).size, 1000u);

    const QString dotted = root.path() + QStringLiteral("/links/../data/./reads.fastq");
    EXPECT_EQ(PipelineFileFingerprint::capture(dotted)->path, target);
    EXPECT_EQ(PipelineFileFingerprint::captureMetadata(dotted)->path, target);
    EXPECT_EQ(PipelineFileFingerprint::current(dotted).path, dotted);
    EXPECT_EQ(PipelineFileFingerprint::current(dotted).size, 1000u);
}

TEST(PipelineFileFingerprint, TouchingAFileChangesItsFingerprint)
{
    test::ScratchFolder root;
    const QString path = root.writeFile(QStringLiteral("out.txt"), "result\n");
    const auto before = PipelineFileFingerprint::capture(path);
    test::shiftModificationTime(path, 5);
    const auto after = PipelineFileFingerprint::capture(path);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->sha256, after->sha256);
    EXPECT_NE(*before, *after);
    EXPECT_NE(qHash(*before), qHash(*after));
}

TEST(PipelineFileFingerprint, JsonLeavesOutAbsentFieldsAndNeedsPathAndSize)
{
    const PipelineFileFingerprint bare{QStringLiteral("/a/b.bam"), 42, std::nullopt, std::nullopt};
    const QJsonObject object = bare.toJson();
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("path"), QStringLiteral("size")}));
    EXPECT_EQ(PipelineFileFingerprint::fromJson(object), bare);

    const PipelineFileFingerprint full{QStringLiteral("/a/b.bam"), 42,
                                       QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC),
                                       QString(64, QLatin1Char('a'))};
    const QJsonObject encoded = full.toJson();
    EXPECT_TRUE(encoded.value(QStringLiteral("modificationTime")).isDouble());
    EXPECT_EQ(PipelineFileFingerprint::fromJson(QJsonDocument::fromJson(QJsonDocument(encoded).toJson()).object()),
              full);

    QJsonObject withoutSize = object;
    withoutSize.remove(QStringLiteral("size"));
    EXPECT_THROW(PipelineFileFingerprint::fromJson(withoutSize), JsonDecodeError);
}

} // namespace
} // namespace veltor
