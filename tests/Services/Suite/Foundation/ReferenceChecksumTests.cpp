#include "Services/Suite/Foundation/ReferenceChecksum.h"

#include "Platform/FileIdentity.h"
#include "Services/Suite/Foundation/ReferenceCompanionFixtures.h"
#include "support/TestRoot.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace veltor {
namespace {

class ReferenceChecksumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fasta = root.file(QStringLiteral("refs/ref.fa"));
        test::writeBytes(fasta, content);
        digest = test::sha256Hex(content);
    }

    void writeSidecar(const QString& text) { test::writeBytes(ReferenceChecksum::sidecarURL(fasta), text.toUtf8()); }

    // The "v2" fields that fit the file now.
    QStringList v2Fields() const
    {
        const std::optional<FileIdentity> identity = FileIdentity::of(fasta, true);
        return {QStringLiteral("v2"),
                digest,
                QString::number(identity->size),
                QString::number(identity->modificationTimeBits()),
                QString::number(identity->device),
                QString::number(identity->file)};
    }

    test::TestRoot root;
    QByteArray content{">chr1\nACGT\n"};
    QString fasta;
    QString digest;
};

TEST_F(ReferenceChecksumTest, SidecarNameAppendsTheExtension)
{
    EXPECT_EQ(ReferenceChecksum::sidecarURL(QStringLiteral("/r/GRCh38.fa")), QStringLiteral("/r/GRCh38.fa.sha256"));
}

TEST_F(ReferenceChecksumTest, AFittingV2SidecarGivesItsDigestAsStored)
{
    writeSidecar(v2Fields().join(u'\t'));
    EXPECT_EQ(ReferenceChecksum::cachedSHA256(fasta), digest);

    QStringList upper = v2Fields();
    upper[1] = digest.toUpper();
    writeSidecar(upper.join(u'\t'));
    EXPECT_EQ(ReferenceChecksum::cachedSHA256(fasta), digest.toUpper());
}

TEST_F(ReferenceChecksumTest, MalformedSidecarsGiveNothing)
{
    const QStringList fitting = v2Fields();
    const auto with = [&fitting](qsizetype index, const QString& value) {
        QStringList fields = fitting;
        fields[index] = value;
        return fields.join(u'\t');
    };
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"trailing line break", fitting.join(u'\t') + u'\n'},
        {"63 digits", with(1, digest.left(63))},
        {"non-hexadecimal digit", with(1, digest.left(63) + u'g')},
        {"unknown layout", with(0, QStringLiteral("v1"))},
        {"other size", with(2, QString::number(content.size() + 1))},
        {"signed number", with(4, u'+' + fitting.at(4))},
        {"too few fields", fitting.mid(0, 5).join(u'\t')},
        {"v3 tag on six fields", with(0, QStringLiteral("v3"))},
        {"empty", QString()},
    };
    for (const auto& c : cases) {
        writeSidecar(c.text);
        EXPECT_EQ(ReferenceChecksum::cachedSHA256(fasta), std::nullopt) << c.what;
    }
}

TEST_F(ReferenceChecksumTest, AChangedFileOutdatesTheSidecar)
{
    writeSidecar(v2Fields().join(u'\t'));
    ASSERT_TRUE(ReferenceChecksum::cachedSHA256(fasta));

    QFile file(fasta);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(fasta).lastModified().addMSecs(1), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(ReferenceChecksum::cachedSHA256(fasta), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(ReferenceChecksum::sidecarURL(fasta))); // left where it is
}

TEST_F(ReferenceChecksumTest, APendingPairPublicationHidesAFittingSidecar)
{
    writeSidecar(v2Fields().join(u'\t'));
    test::writeBytes(fasta + QStringLiteral(".veltor-publish-v1.json"), "{}");
    EXPECT_EQ(ReferenceChecksum::cachedSHA256(fasta), std::nullopt);
}

TEST_F(ReferenceChecksumTest, AV3SidecarNeedsTheVolumeUUID)
{
    const std::optional<FileIdentity> identity = FileIdentity::of(fasta, true);
    const std::optional<QString> volume = FileIdentity::volumeUUID(identity->device);
    QStringList fields{QStringLiteral("v3"),
                       digest,
                       QString::number(identity->size),
                       QString::number(identity->modificationTimeBits()),
                       volume.value_or(QStringLiteral("ABCD")),
                       QString::number(identity->file),
                       QString()};
    writeSidecar(fields.join(u'\t'));
    // Without a volume UUID (overlay, tmpfs) a v3 sidecar never fits.
    EXPECT_EQ(ReferenceChecksum::cachedSHA256(fasta), volume ? std::optional<QString>(digest) : std::nullopt);
    if (!volume)
        return;
    fields[6] = QStringLiteral("\n"); // the seventh field is not examined
    writeSidecar(fields.join(u'\t'));
    EXPECT_EQ(ReferenceChecksum::cachedSHA256(fasta), digest);
    fields[4] = QStringLiteral("00000000-0000-0000-0000-000000000000");
    writeSidecar(fields.join(u'\t'));
    EXPECT_EQ(ReferenceChecksum::cachedSHA256(fasta), std::nullopt);
}

} // namespace
} // namespace veltor
