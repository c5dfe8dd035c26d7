#include "Services/Runtime/InputRestorationStore.h"

#include "App/Settings/PreferencesState.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/InputBookmark.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using Role = RestorableInputRole;
namespace Store = InputRestorationStore;

const QString bookmarksKey = QStringLiteral("restorableInputBookmarks.v1");

class InputRestoration : public ::testing::Test {
protected:
    void SetUp() override { defaults->setValue(QStringLiteral("inputRestorationPolicy"), QStringLiteral("restore")); }

    QString file(const QString& name, const QByteArray& content = "data") const
    {
        return test.writeFile(QStringLiteral("inputs/") + name, content);
    }
    // The stored value as the store writes it, built by hand.
    QByteArray envelope(const QList<std::pair<QString, QByteArray>>& pairs, int version = 1) const
    {
        QJsonArray array;
        for (const auto& [role, bookmark] : pairs) {
            array.append(role);
            array.append(QString::fromLatin1(bookmark.toBase64()));
        }
        return QJsonDocument(QJsonObject{{"schemaVersion", version}, {"bookmarks", array}})
            .toJson(QJsonDocument::Compact);
    }
    RestorableInputSet resolve() { return Store::resolvedInputs(*defaults, production); }
    QByteArray stored() const { return defaults->value(bookmarksKey).toByteArray(); }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    const VeltorRuntimeContext production; // the store does nothing in a test run's own context
};

TEST(InputRestorationPolicyText, MissingOrUnknownMeansForget)
{
    test::TestRoot test;
    const auto defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    EXPECT_EQ(Store::configuredPolicy(*defaults), InputRestorationPolicy::forget);
    const std::pair<const char*, InputRestorationPolicy> cases[] = {
        {"ask", InputRestorationPolicy::ask},       {"restore", InputRestorationPolicy::restore},
        {"forget", InputRestorationPolicy::forget}, {"Restore", InputRestorationPolicy::forget},
        {"", InputRestorationPolicy::forget},
    };
    for (const auto& [text, policy] : cases) {
        defaults->setValue(QStringLiteral("inputRestorationPolicy"), QString::fromUtf8(text));
        EXPECT_EQ(Store::configuredPolicy(*defaults), policy) << text;
    }
}

TEST_F(InputRestoration, RecordedFilesComeBackByRole)
{
    const QString bam = file("sample.bam");
    const QString r1 = file("reads_R1.fastq.gz");
    Store::record(bam, Role::bam, *defaults, production);
    Store::record(r1, Role::fastqR1, *defaults, production);
    EXPECT_TRUE(Store::hasRestorableInputs(*defaults, production));
    const RestorableInputSet inputs = resolve();
    EXPECT_EQ(inputs.path(Role::bam), bam);
    EXPECT_EQ(inputs.path(Role::fastqR1), r1);
    EXPECT_FALSE(inputs.path(Role::snp));

    // The stored form: compact JSON, roles alternating with Base64 bookmarks.
    const QJsonObject object = QJsonDocument::fromJson(stored()).object();
    EXPECT_EQ(object.value("schemaVersion").toInt(), 1);
    const QJsonArray pairs = object.value("bookmarks").toArray();
    ASSERT_EQ(pairs.size(), 4);
    EXPECT_EQ(pairs.at(0).toString(), QStringLiteral("bam"));
    const auto bookmark = InputBookmark::fromData(QByteArray::fromBase64(pairs.at(1).toString().toLatin1()));
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->path, bam);

    // None for a role forgets it; forgetting the last one removes the key.
    Store::record(std::nullopt, Role::bam, *defaults, production);
    EXPECT_FALSE(resolve().path(Role::bam));
    Store::record(std::nullopt, Role::fastqR1, *defaults, production);
    EXPECT_FALSE(defaults->contains(bookmarksKey));
}

TEST_F(InputRestoration, NothingIsStoredUnderForgetOrInATestRun)
{
    const QString bam = file("sample.bam");
    Store::record(bam, Role::bam, *defaults); // this process's own, isolated context
    EXPECT_FALSE(defaults->contains(bookmarksKey));

    Store::record(bam, Role::bam, *defaults, production);
    ASSERT_TRUE(defaults->contains(bookmarksKey));
    EXPECT_TRUE(Store::resolvedInputs(*defaults).isEmpty()); // isolated: nothing restored
    EXPECT_TRUE(defaults->contains(bookmarksKey));           // and nothing touched

    defaults->setValue(QStringLiteral("snpSearchFile"), QStringLiteral("/alt/snps.txt"));
    PreferencesState prefs(*defaults);
    prefs.setInputRestorationPolicy(InputRestorationPolicy::forget);
    EXPECT_FALSE(defaults->contains(bookmarksKey));
    EXPECT_FALSE(defaults->contains("snpSearchFile"));
    EXPECT_EQ(defaults->value("inputRestorationPolicy").toString(), QStringLiteral("forget"));

    Store::record(bam, Role::bam, *defaults, production);
    EXPECT_FALSE(defaults->contains(bookmarksKey));
}

TEST_F(InputRestoration, OnlyRegularFilesAreRecorded)
{
    const QString bam = file("sample.bam");
    Store::record(bam, Role::bam, *defaults, production);
    const QString link = test.path() + QStringLiteral("/inputs/link.bam");
    ASSERT_TRUE(QFile::link(bam, link));
    for (const QString& path : {link, test.path() + QStringLiteral("/inputs"), QStringLiteral("relative.bam"),
                                test.path() + QStringLiteral("/inputs/missing.bam")}) {
        Store::record(bam, Role::bam, *defaults, production);
        Store::record(path, Role::bam, *defaults, production);
        EXPECT_FALSE(defaults->contains(bookmarksKey)) << path.toStdString();
    }
}

TEST_F(InputRestoration, AMovedOrDeletedFileIsDroppedAtLaunch)
{
    const QString moved = file("moved.bam");
    const QString deleted = file("deleted.bam");
    const QString kept = file("kept.bam");
    Store::record(moved, Role::bam, *defaults, production);
    Store::record(deleted, Role::fastqR1, *defaults, production);
    Store::record(kept, Role::fastqR2, *defaults, production);
    ASSERT_TRUE(QFile::rename(moved, test.path() + QStringLiteral("/inputs/elsewhere.bam")));
    ASSERT_TRUE(QFile::remove(deleted));

    const RestorableInputSet inputs = resolve();
    EXPECT_EQ(inputs.paths.keys(), QList<Role>{Role::fastqR2});
    const QJsonArray pairs = QJsonDocument::fromJson(stored()).object().value("bookmarks").toArray();
    EXPECT_EQ(pairs.size(), 2); // the dead entries are gone for good
    EXPECT_EQ(pairs.at(0).toString(), QStringLiteral("fastqR2"));
}

TEST_F(InputRestoration, AFileReplacedAtItsPathIsRestoredWithAFreshBookmark)
{
    const QString path = file("sample.bam", "erste Fassung");
    Store::record(path, Role::bam, *defaults, production);
    const QByteArray before = stored();
    // Another file now stands at the same path (a re-run wrote a new BAM).
    ASSERT_TRUE(QFile::remove(path));
    file("other.bam", "zweite, längere Fassung");
    ASSERT_TRUE(QFile::rename(test.path() + QStringLiteral("/inputs/other.bam"), path));

    EXPECT_EQ(resolve().path(Role::bam), path);
    const QByteArray after = stored();
    EXPECT_NE(after, before); // refreshed: it no longer describes the old file
    EXPECT_EQ(resolve().path(Role::bam), path);
    EXPECT_EQ(stored(), after); // and now it is current

    // A changed file at the same place (same inode) is refreshed the same way.
    QFile grown(path);
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write("mehr");
    grown.close();
    EXPECT_EQ(resolve().path(Role::bam), path);
    EXPECT_NE(stored(), after);

    // Replaced by a link, it is no longer taken.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(file("target.bam"), path));
    EXPECT_FALSE(resolve().path(Role::bam));
    EXPECT_FALSE(defaults->contains(bookmarksKey));
}

TEST_F(InputRestoration, AFileOnAnUnmountedVolumeIsKeptForLater)
{
    InputBookmark onVolume;
    onVolume.path =
        QStringLiteral("/media/veltor-test-nobody/%1/sample.bam").arg(QUuid::createUuid().toString(QUuid::Id128));
    InputBookmark gone;
    gone.path = test.path() + QStringLiteral("/inputs/gone.bam");
    defaults->setValue(bookmarksKey, envelope({{"bam", onVolume.data()}, {"snp", gone.data()}, {"fastqR1", "junk"}}));

    EXPECT_TRUE(resolve().isEmpty());
    EXPECT_EQ(stored(), envelope({{"bam", onVolume.data()}}));
}

TEST_F(InputRestoration, InvalidStoredValuesAreRemovedWhenRead)
{
    const QString bam = file("sample.bam");
    const QByteArray bookmark = InputBookmark::create(bam)->data();
    const QByteArray valid = envelope({{"bam", bookmark}});
    QJsonObject odd = QJsonDocument::fromJson(valid).object();
    odd.insert("bookmarks", QJsonArray{"bam", QString::fromLatin1(bookmark.toBase64()), "snp"});
    const QList<QVariant> invalid{
        QVariant(QJsonDocument(odd).toJson()),
        QVariant(envelope({{"cram", bookmark}})),
        QVariant(envelope({{"bam", bookmark}}, 2)),
        QVariant(QByteArray("{\"schemaVersion\": 1}")),
        QVariant(QByteArray("{\"schemaVersion\": 1, \"bookmarks\": [\"bam\", \"***\"]}")),
        QVariant(valid + QByteArray(Store::maximumStoredBytes + 1 - valid.size(), ' ')), // valid, too large
        QVariant(QString::fromLatin1(valid)),                                            // text, not data
    };
    for (const QVariant& value : invalid) {
        defaults->setValue(bookmarksKey, value);
        EXPECT_TRUE(resolve().isEmpty());
        EXPECT_FALSE(defaults->contains(bookmarksKey)) << value.toByteArray().left(80).toStdString();
    }
    defaults->setValue(bookmarksKey, valid);
    EXPECT_EQ(resolve().path(Role::bam), bam);
}

TEST_F(InputRestoration, AnEnvelopeThatWouldGrowPastTheLimitIsNotWritten)
{
    // Fill the stored value to within 50 bytes of the limit; a new entry needs more.
    const qsizetype overhead = envelope({{"bam", QByteArray()}}).size();
    const QByteArray nearlyFull =
        envelope({{"bam", QByteArray((Store::maximumStoredBytes - 50 - overhead) / 4 * 3, 'x')}});
    ASSERT_LE(nearlyFull.size(), Store::maximumStoredBytes);
    ASSERT_GT(nearlyFull.size(), Store::maximumStoredBytes - 60);
    defaults->setValue(bookmarksKey, nearlyFull);

    Store::record(file("reads_R1.fastq.gz"), Role::fastqR1, *defaults, production);
    EXPECT_EQ(stored(), nearlyFull); // the rest kept, no entry for the new role
}

TEST_F(InputRestoration, ClearRemovesTheBookmarksAndTheLegacyKey)
{
    Store::record(file("sample.bam"), Role::bam, *defaults, production);
    defaults->setValue(QStringLiteral("snpSearchFile"), QStringLiteral("x"));
    Store::clear(*defaults);
    EXPECT_FALSE(defaults->contains(bookmarksKey));
    EXPECT_FALSE(defaults->contains("snpSearchFile"));
}

TEST(InputRestorationVolumes, OnlyPathsBelowAnAbsentMountPointAreUnavailable)
{
    const QString volume = QStringLiteral("veltor-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const std::pair<QString, bool> cases[] = {
        {"/media/nobody/" + volume + "/sample.bam", true},
        {"/run/media/nobody/" + volume + "/a/b.bam", true},
        {"/mnt/" + volume + "/sample.bam", true},
        {"/mnt/" + volume, false}, // the mount point itself
        {"/media/nobody/" + volume, false},
        {"/home/nobody/sample.bam", false},
        {"/", false},
        {"media/nobody/" + volume + "/x", false}, // not absolute
    };
    for (const auto& [path, unavailable] : cases)
        EXPECT_EQ(Store::isPathOnUnavailableVolume(path), unavailable) << path.toStdString();
    EXPECT_FALSE(Store::isPathOnUnavailableVolume(QStringLiteral("/proc/self/status")));
}

} // namespace
} // namespace veltor
