// File identities of variant databases, their stored form and comparison
// rules, and the synchronous proof of a pair on real bgzip/tabix output.

#include "Services/PipelineStatus/RefFileNames.h"
#include "Services/PipelineStatus/VariantDatabaseIndexNames.h"
#include "Services/PipelineStatus/VariantPairValidation.h"
#include "Services/PipelineStatus/VariantReadinessIdentity.h"
#include "Services/Core/FileDigestCache.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Suite/Foundation/ReferenceReadinessEvidence.h"
#include "Services/PipelineStatus/VariantPairFixtures.h"
#include "support/SpecialFiles.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace veltor {
namespace {

VariantReadinessFileIdentity sample()
{
    VariantReadinessFileIdentity identity;
    identity.size = 1234;
    identity.modificationDate = 787654321.123456789; // fractional seconds must survive exactly
    identity.device = 2049;
    identity.file = 9007199254740993ULL; // beyond 2^53: a double would round it
    identity.stableVolumeID = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001");
    return identity;
}

TEST(VariantReadinessFileIdentity, JsonRoundTripIsExact)
{
    for (const bool withVolume : {true, false}) {
        VariantReadinessFileIdentity identity = sample();
        if (!withVolume)
            identity.stableVolumeID.reset();
        const QJsonObject object = identity.toJson();
        EXPECT_EQ(object.contains(QStringLiteral("stableVolumeID")), withVolume);
        EXPECT_EQ(object.size(), withVolume ? 7 : 6);
        const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
        EXPECT_EQ(VariantReadinessFileIdentity::fromJson(QJsonDocument::fromJson(text).object()), identity)
            << text.toStdString();
    }
}

TEST(VariantReadinessFileIdentity, DecodingRefusesMissingOrMistypedFields)
{
    const QJsonObject good = sample().toJson();
    for (const char* key : {"size", "modificationDate", "device", "file", "isDirectory", "isSymbolicLink"}) {
        QJsonObject object = good;
        object.remove(QString::fromLatin1(key));
        EXPECT_THROW(VariantReadinessFileIdentity::fromJson(object), JsonDecodeError) << key;
    }
    QJsonObject negative = good;
    negative.insert(QStringLiteral("file"), -1);
    EXPECT_THROW(VariantReadinessFileIdentity::fromJson(negative), JsonDecodeError);
}

TEST(VariantReadinessFileIdentity, PersistedAndRootBindingRules)
{
    const VariantReadinessFileIdentity base = sample();
    const struct {
        const char* what;
        std::function<void(VariantReadinessFileIdentity&, VariantReadinessFileIdentity&)> change;
        bool persisted;
        bool rootBinding;
    } cases[] = {
        {"identical", [](auto&, auto&) {}, true, true},
        {"remounted: other device, same volume UUID", [](auto&, auto& b) { b.device = 77; }, true, false},
        {"other device, one side without UUID",
         [](auto& a, auto& b) {
             b.device = 77;
             a.stableVolumeID.reset();
         },
         false, false},
        {"other device, neither with UUID",
         [](auto& a, auto& b) {
             b.device = 77;
             a.stableVolumeID.reset();
             b.stableVolumeID.reset();
         },
         false, false},
        {"same device, other UUID", [](auto&, auto& b) { b.stableVolumeID = QStringLiteral("x"); }, false, false},
        {"folder contents changed: size and date",
         [](auto&, auto& b) {
             b.size += 1;
             b.modificationDate += 1e-6;
         },
         false, true},
        {"other file number", [](auto&, auto& b) { b.file += 1; }, false, false},
        {"now a link", [](auto&, auto& b) { b.isSymbolicLink = true; }, false, false},
        {"now a folder", [](auto&, auto& b) { b.isDirectory = true; }, false, false},
    };
    for (const auto& c : cases) {
        VariantReadinessFileIdentity a = base;
        VariantReadinessFileIdentity b = base;
        c.change(a, b);
        EXPECT_EQ(a.matchesPersisted(b), c.persisted) << c.what;
        EXPECT_EQ(b.matchesPersisted(a), c.persisted) << c.what;
        EXPECT_EQ(a.matchesRootBinding(b), c.rootBinding) << c.what;
    }
}

TEST(VariantReadinessFileIdentity, IndexNamesOfTheVariantDatabases)
{
    const auto& names = variantDatabaseIndexNames();
    EXPECT_EQ(names.size(), 2);
    EXPECT_EQ(names.value(QStringLiteral("dbsnp-common")), QStringLiteral("GCF_000001405.40.gz.tbi"));
    EXPECT_EQ(names.value(QStringLiteral("clinvar")), QStringLiteral("clinvar.vcf.gz.tbi"));
}

class VariantPairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcf = root.file(QStringLiteral("refs/clinvar.vcf.gz"));
        tbi = vcf + QStringLiteral(".tbi");
        test::makeVariantDatabase(vcf);
    }
    VariantReadinessPair pair() const { return {QStringLiteral("clinvar"), vcf, tbi}; }

    test::TestRoot root;
    QString vcf;
    QString tbi;
};

TEST_F(VariantPairTest, CaptureOfMissingFolderAndLink)
{
    EXPECT_FALSE(VariantReadinessFileIdentity::capture(root.file(QStringLiteral("nothing"))));
    const auto folder = VariantReadinessFileIdentity::capture(root.file(QStringLiteral("refs")));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);

    const QString linked = root.file(QStringLiteral("other/clinvar.vcf.gz"));
    QDir().mkpath(QFileInfo(linked).path());
    ASSERT_EQ(::symlink(vcf.toUtf8().constData(), linked.toUtf8().constData()), 0);
    ASSERT_TRUE(QFile::copy(tbi, linked + QStringLiteral(".tbi")));
    const auto link = VariantReadinessFileIdentity::capture(linked);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymbolicLink);
    const VariantReadinessPair throughLink{QStringLiteral("legacy"), linked, linked + QStringLiteral(".tbi")};
    EXPECT_FALSE(VariantReadinessIdentity::capture(throughLink).hasCompletePair());
    EXPECT_FALSE(RefFileNames::isValidatedVariantDatabase(linked));
}

TEST_F(VariantPairTest, IntactPairIsProvenOnceAndThenByItsEvidence)
{
    const QString marker = ReferenceReadinessEvidence::markerURL(vcf);
    const VariantReadinessIdentity identity = VariantReadinessIdentity::capture(pair());
    ASSERT_TRUE(identity.hasCompletePair());
    EXPECT_FALSE(QFile::exists(marker));
    // The cheap check never proves a pair by reading it.
    EXPECT_FALSE(RefFileNames::hasValidatedVariantEvidence(vcf));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(RefFileNames::isValidatedVariantDatabase(vcf));
    EXPECT_TRUE(RefFileNames::hasValidatedVariantEvidence(vcf));
    ASSERT_TRUE(QFile::exists(marker));
    EXPECT_TRUE(ReferenceReadinessEvidence::hasValidVariantEvidence(pair(), identity));
    // From now on the evidence answers: content damage that keeps size, time
    // and file number is (by design) not seen while it matches.
    EXPECT_TRUE(RefFileNames::isValidatedVariantDatabase(vcf));

    // Touching the VCF makes the evidence and the sidecar stale.
    test::shiftModificationTime(vcf, 5);
    EXPECT_FALSE(RefFileNames::isValidatedVariantDatabase(vcf));
    test::sealVariantDatabase(vcf);
    // The index is now older than the VCF: refused on full validation.
    EXPECT_FALSE(RefFileNames::isValidatedVariantDatabase(vcf));
    test::shiftModificationTime(tbi, 10);
    EXPECT_TRUE(RefFileNames::isValidatedVariantDatabase(vcf));
}

TEST_F(VariantPairTest, AnUnchangedVCFIsHashedOncePerIdentity)
{
    // Only a file whose last change lies a moment back may be remembered by
    // its identity (a write in the same clock tick could keep it).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const quint64 before = FileDigestCache::shared().computations();
    EXPECT_TRUE(RefFileNames::isValidatedVariantDatabase(vcf));
    // Evidence lost: proven again, from the remembered digest.
    ASSERT_TRUE(QFile::remove(ReferenceReadinessEvidence::markerURL(vcf)));
    EXPECT_TRUE(RefFileNames::isValidatedVariantDatabase(vcf));
    EXPECT_EQ(FileDigestCache::shared().computations() - before, 1u);
}

TEST_F(VariantPairTest, DamagedPairsAreRefused)
{
    const QByteArray intact = test::readAll(vcf);
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"truncated BGZF (end-of-file block cut)",
         [&] {
             test::writeBytes(vcf, intact.chopped(28));
             test::sealVariantDatabase(vcf);
             test::shiftModificationTime(tbi, 10);
         }},
        {"truncated inside a data block",
         [&] {
             test::writeBytes(vcf, intact.left(intact.size() / 2) + intact.right(28));
             test::sealVariantDatabase(vcf);
             test::shiftModificationTime(tbi, 10);
         }},
        {"index older than the file",
         [&] {
             test::shiftModificationTime(vcf, 10);
             test::sealVariantDatabase(vcf);
         }},
        {"index that is no BGZF tabix index", [&] { test::writeBytes(tbi, QByteArray("TBI\1 not an index")); }},
        {"sidecar digest of other content",
         [&] { test::writeChecksumSidecar(vcf, test::sha256Hex("other content")); }},
        {"empty index", [&] { test::writeBytes(tbi, QByteArray()); }},
        {"no sidecar", [&] { QFile::remove(vcf + QStringLiteral(".sha256")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::makeVariantDatabase(vcf);
        QFile::remove(ReferenceReadinessEvidence::markerURL(vcf));
        c.damage();
        const VariantReadinessIdentity identity = VariantReadinessIdentity::capture(pair());
        EXPECT_FALSE(VariantPairValidation::validate(pair(), identity, CancellationToken::none()));
        EXPECT_FALSE(RefFileNames::isValidatedVariantDatabase(vcf));
        EXPECT_FALSE(QFile::exists(ReferenceReadinessEvidence::markerURL(vcf)));
    }
}

TEST_F(VariantPairTest, IndexOfAnotherDatabaseIsRefused)
{
    // A whole, newer tabix index, but of a larger database: its offsets point
    // past the end of this VCF.
    const QString other = root.file(QStringLiteral("other/db.vcf.gz"));
    test::makeVariantDatabase(other, 30000, "chr7");
    ASSERT_TRUE(QFile::remove(tbi));
    ASSERT_TRUE(QFile::copy(other + QStringLiteral(".tbi"), tbi));
    test::shiftModificationTime(tbi, 10);
    const VariantReadinessIdentity identity = VariantReadinessIdentity::capture(pair());
    ASSERT_TRUE(identity.hasCompletePair());
    EXPECT_FALSE(VariantPairValidation::validate(pair(), identity, CancellationToken::none()));
    EXPECT_FALSE(RefFileNames::isValidatedVariantDatabase(vcf));
    // The other database with its own index is fine.
    EXPECT_TRUE(RefFileNames::isValidatedVariantDatabase(other));
}

TEST_F(VariantPairTest, SpecialFileInPlaceOfEitherFileIsRefusedAtOnce)
{
    for (const QString& target : {vcf, tbi}) {
        SCOPED_TRACE(target.toStdString());
        test::makeVariantDatabase(vcf);
        QFile::remove(ReferenceReadinessEvidence::markerURL(vcf));
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(test::plantSpecialFile(test::SpecialKind::fifo, target));
        test::runWithWatchdog("FIFO in place of a variant database file", {target}, [&] {
            const VariantReadinessIdentity identity = VariantReadinessIdentity::capture(pair());
            EXPECT_FALSE(identity.hasCompletePair());
            EXPECT_FALSE(VariantPairValidation::validate(pair(), identity, CancellationToken::none()));
            EXPECT_FALSE(RefFileNames::isValidatedVariantDatabase(vcf));
        });
        test::removeSpecialFile(target);
    }
}

TEST_F(VariantPairTest, CancelledValidationIsNotAProof)
{
    CancellationToken token;
    token.cancel();
    EXPECT_FALSE(VariantPairValidation::validate(pair(), VariantReadinessIdentity::capture(pair()), token));
}

} // namespace
} // namespace veltor
