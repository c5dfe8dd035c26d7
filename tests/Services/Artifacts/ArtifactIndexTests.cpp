#include "Services/Artifacts/ArtifactIndex.h"

#include <gtest/gtest.h>

using namespace veltor;

namespace {

VeltorArtifactRecord record(int n, const QString& path, std::optional<QDateTime> created = std::nullopt)
{
    VeltorArtifactRecord r;
    r.id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
    r.sampleID = QStringLiteral("S1");
    r.runID = QStringLiteral("R1");
    r.kind = QStringLiteral("vcf");
    r.path = path;
    r.createdAt = created;
    r.status = VeltorArtifactStatus::current;
    return r;
}

QList<int> numbers(const ArtifactIndexPage& page)
{
    QList<int> list;
    for (const VeltorArtifactRecord& r : page.records)
        list.append(int(r.id.data4[7]) + 256 * int(r.id.data4[6]));
    return list;
}

ArtifactIndexQuery query(const QString& text = {})
{
    ArtifactIndexQuery q;
    q.text = text;
    return q;
}

TEST(ArtifactIndex, TextMatchesKindFileNameAndTagsCaseInsensitivelyButKindFilterIsExact)
{
    VeltorArtifactRecord kindBam = record(1, QStringLiteral("/o/a.txt"));
    kindBam.kind = QStringLiteral("bam");
    const VeltorArtifactRecord nameBam = record(2, QStringLiteral("/o/x.Bam"));
    VeltorArtifactRecord tagBam = record(3, QStringLiteral("/o/y.txt"));
    tagBam.tags = {QStringLiteral("bam-run")};
    VeltorArtifactRecord folderBam = record(4, QStringLiteral("/bam/z.txt")); // only the file name counts
    VeltorArtifactRecord noted = record(5, QStringLiteral("/o/n.txt"));
    noted.note = QStringLiteral("from BAM");
    const ArtifactIndex index({kindBam, nameBam, tagBam, folderBam, noted});

    EXPECT_EQ(index.search(query(QStringLiteral("  BAM \n"))).totalCount, 4);
    ArtifactIndexQuery exact = query();
    exact.kinds = {QStringLiteral("BAM")};
    EXPECT_EQ(index.search(exact).totalCount, 0);
    exact.kinds = {QStringLiteral("bam")};
    EXPECT_EQ(numbers(index.search(exact)), QList<int>{1});
    EXPECT_EQ(index.search(query(QStringLiteral("   "))).totalCount, 5);
}

TEST(ArtifactIndex, ExactFiltersNeverMatchAbsentFields)
{
    VeltorArtifactRecord anonymous = record(1, QStringLiteral("/o/a"));
    anonymous.sampleID.reset();
    anonymous.runID.reset();
    VeltorArtifactRecord stale = record(2, QStringLiteral("/o/b"));
    stale.status = VeltorArtifactStatus::stale;
    const ArtifactIndex index({anonymous, stale, record(3, QStringLiteral("/o/c"))});
    ArtifactIndexQuery q = query();
    q.sampleID = QStringLiteral("S1");
    EXPECT_EQ(index.search(q).totalCount, 2);
    q.sampleID = QStringLiteral("s1");
    EXPECT_EQ(index.search(q).totalCount, 0);
    q = query();
    q.runID = QStringLiteral("R1");
    q.statuses = {VeltorArtifactStatus::stale};
    EXPECT_EQ(numbers(index.search(q)), QList<int>{2});
}

TEST(ArtifactIndex, OrdersNewestFirstUndatedLastAndPathsNaturally)
{
    const QDateTime day(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const ArtifactIndex index({record(1, QStringLiteral("/o/run10/x"), day), record(2, QStringLiteral("/o/undated")),
                               record(3, QStringLiteral("/o/Run2/x"), day),
                               record(4, QStringLiteral("/o/run1/x"), day.addSecs(1)),
                               record(5, QStringLiteral("/o/run02/y"), day)});
    EXPECT_EQ(numbers(index.search(query())), (QList<int>{4, 3, 5, 1, 2}));
}

TEST(ArtifactIndex, PagingClampsOffsetAndLimit)
{
    QList<VeltorArtifactRecord> records;
    for (int n = 1; n <= 5; ++n)
        records.append(record(n, QStringLiteral("/o/f%1").arg(n)));
    const ArtifactIndex index(records);
    struct Case {
        qint64 offset, limit;
        qint64 usedOffset, usedLimit;
        QList<int> expected;
    };
    for (const Case& c : {Case{0, 2, 0, 2, {1, 2}}, Case{4, 100, 4, 100, {5}}, Case{9, 2, 5, 2, {}},
                          Case{-3, 2, 0, 2, {1, 2}}, Case{1, 0, 1, 1, {2}}, Case{2, -7, 2, 1, {3}}}) {
        ArtifactIndexQuery q = query();
        q.offset = c.offset;
        q.limit = c.limit;
        const ArtifactIndexPage page = index.search(q);
        EXPECT_EQ(page.totalCount, 5);
        EXPECT_EQ(page.offset, c.usedOffset) << c.offset;
        EXPECT_EQ(page.limit, c.usedLimit) << c.limit;
        EXPECT_EQ(numbers(page), c.expected) << c.offset << " " << c.limit;
    }
}

TEST(ArtifactIndex, LaterRecordWithTheSameIdentifierWins)
{
    VeltorArtifactRecord later = record(1, QStringLiteral("/o/later"));
    ArtifactIndex index({record(1, QStringLiteral("/o/earlier")), later});
    const ArtifactIndexPage page = index.search(query());
    ASSERT_EQ(page.records.size(), 1);
    EXPECT_EQ(page.records.first(), later);
    index.replace({});
    EXPECT_EQ(index.search(query()).totalCount, 0);
}

TEST(ArtifactIndex, NaturalPathOrder)
{
    EXPECT_LT(ArtifactIndex::comparePaths(QStringLiteral("run2"), QStringLiteral("run10")), 0);
    EXPECT_LT(ArtifactIndex::comparePaths(QStringLiteral("A"), QStringLiteral("b")), 0);
    EXPECT_GT(ArtifactIndex::comparePaths(QStringLiteral("run10b"), QStringLiteral("run10a")), 0);
    EXPECT_LT(ArtifactIndex::comparePaths(QStringLiteral("x"), QStringLiteral("x1")), 0);
    EXPECT_LT(ArtifactIndex::comparePaths(QStringLiteral("99999999999999999999999"),
                                          QStringLiteral("100000000000000000000000")),
              0);
}

} // namespace
