#include "Services/References/BWAIndexFreshness.h"

#include "Services/Core/Error.h"
#include "Services/Core/JsonCoding.h"
#include "support/TestRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "support/TestCaseNames.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

class BWAIndexFreshnessTest : public ::testing::Test {
public:
    void write(const QString& path, qint64 size, const QDateTime& modified)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // A FASTA with a plausible index, all written one minute after the FASTA.
    void writeIndex()
    {
        write(reference, 100, fastaTime);
        const QDateTime later = fastaTime.addSecs(60);
        write(reference + QStringLiteral(".amb"), 10, later);
        write(reference + QStringLiteral(".ann"), 10, later);
        write(reference + QStringLiteral(".pac"), 100, later);
        write(reference + QStringLiteral(".bwt"), 390, later);
        write(reference + QStringLiteral(".sa"), 190, later);
    }
    void writeMarker(const QByteArray& bytes)
    {
        QFile marker(reference + QStringLiteral(".veltor-bwa-index.json"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(bytes);
    }
    QByteArray markerFor(qint64 size, const QDateTime& modified)
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 1},
                                         {QStringLiteral("fastaSize"), size},
                                         {QStringLiteral("fastaModified"), json::toReferenceSeconds(modified)}})
            .toJson();
    }
    QByteArray markerWithSize(double size)
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("fastaSize"), size},
                                         {QStringLiteral("fastaModified"), json::toReferenceSeconds(fastaTime)}})
            .toJson();
    }

    test::TestRoot test;
    QString reference = test.path() + QStringLiteral("/ref.fa");
    QDateTime fastaTime = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
};

TEST_F(BWAIndexFreshnessTest, PlausibleIndexWithoutMarkerIsCurrent)
{
    writeIndex();
    EXPECT_TRUE(BWAIndexFreshness::isCurrent(reference));
}

TEST_F(BWAIndexFreshnessTest, MatchingMarkerIsCurrent)
{
    writeIndex();
    writeMarker(markerFor(100, fastaTime));
    EXPECT_TRUE(BWAIndexFreshness::isCurrent(reference));
}

struct StaleCase {
    const char* name;
    std::function<void(BWAIndexFreshnessTest&)> change;
};
// gtest shows a case by its name rather than its bytes.
inline void PrintTo(const StaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class BWAIndexStale : public BWAIndexFreshnessTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(BWAIndexStale, IsNotCurrent)
{
    writeIndex();
    GetParam().change(*this);
    EXPECT_FALSE(BWAIndexFreshness::isCurrent(reference));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BWAIndexStale,
    ::testing::Values(
        StaleCase{"MissingSa", [](auto& t) { QFile::remove(t.reference + QStringLiteral(".sa")); }},
        StaleCase{"EmptyAmb",
                  [](auto& t) { t.write(t.reference + QStringLiteral(".amb"), 0, t.fastaTime.addSecs(60)); }},
        StaleCase{"IndexOlderThanFasta",
                  [](auto& t) { t.write(t.reference + QStringLiteral(".bwt"), 390, t.fastaTime.addSecs(-60)); }},
        StaleCase{"ImplausibleSizesWithoutMarker",
                  [](auto& t) { t.write(t.reference + QStringLiteral(".sa"), 100, t.fastaTime.addSecs(60)); }},
        StaleCase{"MarkerOtherSize", [](auto& t) { t.writeMarker(t.markerFor(101, t.fastaTime)); }},
        StaleCase{"MarkerOtherTime", [](auto& t) { t.writeMarker(t.markerFor(100, t.fastaTime.addMSecs(5))); }},
        StaleCase{"MarkerUndecodable", [](auto& t) { t.writeMarker("{not json"); }},
        // Found by fuzzing: a size past 64 bits was converted with undefined
        // behaviour. Only the size is wrong in these markers.
        StaleCase{"MarkerHugeSize", [](auto& t) { t.writeMarker(t.markerWithSize(1e300)); }},
        StaleCase{"MarkerFractionalSize", [](auto& t) { t.writeMarker(t.markerWithSize(100.5)); }},
        StaleCase{"NoFasta", [](auto& t) { QFile::remove(t.reference); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BWAIndexFreshnessTest, WrittenMarkerMakesIndexCurrentUntilTheFastaIsTouched)
{
    writeIndex();
    BWAIndexFreshness::writeCompletionMarker(reference);
    EXPECT_TRUE(BWAIndexFreshness::isCurrent(reference));
    EXPECT_FALSE(BWAIndexFreshness::hasStaleIndex(reference));
    // Touching the FASTA (same content, newer time) makes the index stale.
    QFile fasta(reference);
    ASSERT_TRUE(fasta.open(QIODevice::ReadWrite));
    ASSERT_TRUE(fasta.setFileTime(fastaTime.addSecs(120), QFileDevice::FileModificationTime));
    fasta.close();
    EXPECT_FALSE(BWAIndexFreshness::isCurrent(reference));
    EXPECT_TRUE(BWAIndexFreshness::hasStaleIndex(reference));
}

TEST_F(BWAIndexFreshnessTest, DiscardRemovesMarkerAndIndexButNeverAFolder)
{
    writeIndex();
    writeMarker(markerFor(100, fastaTime));
    QFile::remove(reference + QStringLiteral(".sa")); // a missing file is skipped
    BWAIndexFreshness::discardIndex(reference);
    for (const QString& suffix : BWAIndexFreshness::indexSuffixes())
        EXPECT_FALSE(QFileInfo::exists(reference + suffix)) << qPrintable(suffix);
    EXPECT_FALSE(QFileInfo::exists(reference + BWAIndexFreshness::markerSuffix()));
    EXPECT_TRUE(QFileInfo::exists(reference));
    EXPECT_FALSE(BWAIndexFreshness::hasStaleIndex(reference)); // nothing left: missing, not stale

    // A folder in an index file's place is refused, and its content kept.
    writeIndex();
    QFile::remove(reference + QStringLiteral(".bwt"));
    ASSERT_TRUE(QDir().mkpath(reference + QStringLiteral(".bwt")));
    test.writeFile(QStringLiteral("ref.fa.bwt/keep"), "x");
    EXPECT_THROW(BWAIndexFreshness::discardIndex(reference), Error);
    EXPECT_TRUE(QFileInfo::exists(reference + QStringLiteral(".bwt/keep")));
}

TEST_F(BWAIndexFreshnessTest, MarkerOfAMissingFastaIsRefused)
{
    EXPECT_THROW(BWAIndexFreshness::writeCompletionMarker(reference), Error);
    EXPECT_FALSE(QFileInfo::exists(reference + BWAIndexFreshness::markerSuffix()));
}

} // namespace
} // namespace veltor
