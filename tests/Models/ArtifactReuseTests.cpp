#include "Models/ArtifactReuse.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace veltor;
using Provenance = ArtifactReuse::ArtifactProvenance;
using Kind = ArtifactReuse::Kind;

namespace {

const char* const completeSidecar = R"({
  "artifactKind" : "mtBAM",
  "createdAt" : "2024-05-01T10:20:30Z",
  "sampleName" : "NA12878",
  "schemaVersion" : 1,
  "sourceFileSize" : 123456789012,
  "sourceFilename" : "sample.bam",
  "sourceModificationDate" : "2024-04-30T08:00:00+02:00",
  "sourcePath" : "/data/run 1/sample.bam"
})";

QUrl artifactIn(const test::TestRoot& root, const QString& name)
{
    return QUrl::fromLocalFile(root.file(name));
}

} // namespace

TEST(ArtifactReuse, KindsAreTheEighteenCaseNames)
{
    const auto kinds = allCases<Kind>();
    ASSERT_EQ(kinds.size(), 18u);
    EXPECT_EQ(toRaw(kinds.front()), QStringLiteral("mtBAM"));
    EXPECT_EQ(toRaw(kinds.back()), QStringLiteral("telomere"));
    EXPECT_EQ(fromRaw<Kind>(QStringLiteral("verifyBamID2")), Kind::verifyBamID2);
    EXPECT_FALSE(fromRaw<Kind>(QStringLiteral("mtbam")).has_value());
}

TEST(ArtifactReuse, SidecarSitsBesideTheArtifact)
{
    const struct {
        const char* artifact;
        const char* sidecar;
    } table[] = {
        {"/out/chrM.bam", "/out/chrM.bam.veltor-artifact.json"},
        {"/out/result.json", "/out/result.json.veltor-artifact.json"},
        {"/out/calls.vcf.gz", "/out/calls.vcf.gz.veltor-artifact.json"},
        {"/out/a folder/x y.tsv", "/out/a folder/x y.tsv.veltor-artifact.json"},
        {"/out/hla/", "/out/hla.veltor-artifact.json"},
    };
    for (const auto& row : table) {
        const QUrl sidecar = Provenance::sidecarURL(QUrl::fromLocalFile(QString::fromUtf8(row.artifact)));
        EXPECT_TRUE(sidecar.isLocalFile());
        EXPECT_EQ(sidecar.toLocalFile(), QString::fromUtf8(row.sidecar)) << row.artifact;
    }
}

TEST(ArtifactReuse, ReadsACompleteSidecar)
{
    test::TestRoot root;
    const QUrl artifact = artifactIn(root, QStringLiteral("out/chrM.bam"));
    root.writeFile(QStringLiteral("out/chrM.bam.veltor-artifact.json"), completeSidecar);

    const auto record = Provenance::read(artifact);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->schemaVersion, 1);
    EXPECT_EQ(record->artifactKind, Kind::mtBAM);
    EXPECT_EQ(record->sampleName, QStringLiteral("NA12878"));
    EXPECT_EQ(record->sourcePath, QStringLiteral("/data/run 1/sample.bam"));
    EXPECT_EQ(record->sourceFilename, QStringLiteral("sample.bam"));
    EXPECT_EQ(record->sourceFileSize, 123456789012LL);
    EXPECT_EQ(record->createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    // The offset is honoured: 08:00 at +02:00 is 06:00 UTC.
    EXPECT_EQ(record->sourceModificationDate, QDateTime(QDate(2024, 4, 30), QTime(6, 0, 0), Qt::UTC));
}

TEST(ArtifactReuse, OptionalFieldsMayBeAbsentOrNullAndUnknownKeysAreIgnored)
{
    test::TestRoot root;
    const QUrl artifact = artifactIn(root, QStringLiteral("haplogrep.txt"));
    root.writeFile(QStringLiteral("haplogrep.txt.veltor-artifact.json"),
                   R"({"schemaVersion":1,"artifactKind":"haplogrep","sampleName":"S","sourcePath":"/p/s.bam",
                       "sourceFilename":"s.bam","createdAt":"2024-05-01T10:20:30Z","sourceFileSize":null,
                       "writer":"a later version"})");
    const auto record = Provenance::read(artifact);
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->sourceModificationDate.has_value());
    EXPECT_FALSE(record->sourceFileSize.has_value());
    EXPECT_EQ(record->artifactKind, Kind::haplogrep);
}

TEST(ArtifactReuse, AnythingUndecodableReadsAsNoProvenance)
{
    test::TestRoot root;
    QByteArray base(completeSidecar);
    const QByteArray damaged[] = {
        QByteArray(base).replace("10:20:30Z", "10:20:30.250Z"),   // fractional seconds
        QByteArray(base).replace("\"mtBAM\"", "\"mtBam\""),       // unknown kind
        QByteArray(base).replace("\"sampleName\"", "\"sample\""), // required key missing
        QByteArray(base).replace("2024-04-30T08:00:00+02:00", "30.04.2024"),
        QByteArray(base).replace("2024-05-01T10:20:30Z", "2024-02-30T10:20:30Z"),
        QByteArray(base).replace("123456789012", "\"big\""), // wrong type
        QByteArray(base).replace("\"schemaVersion\" : 1", "\"schemaVersion\" : 1.5"),
        QByteArray(),
        QByteArray("[]"),
        QByteArray("{"),
    };
    for (const QByteArray& text : damaged) {
        root.writeFile(QStringLiteral("a.vcf.veltor-artifact.json"), text);
        EXPECT_FALSE(Provenance::read(artifactIn(root, QStringLiteral("a.vcf"))).has_value()) << text.toStdString();
    }
    EXPECT_FALSE(Provenance::read(artifactIn(root, QStringLiteral("missing.vcf"))).has_value());
    // A folder where the sidecar should be is no sidecar either.
    QDir(root.path()).mkpath(QStringLiteral("b.vcf.veltor-artifact.json"));
    EXPECT_FALSE(Provenance::read(artifactIn(root, QStringLiteral("b.vcf"))).has_value());
}

TEST(ArtifactReuse, InternetDateTimes)
{
    EXPECT_EQ(ArtifactReuse::parseInternetDateTime(u"2024-01-02T03:04:05-05:30"),
              QDateTime(QDate(2024, 1, 2), QTime(8, 34, 5), Qt::UTC));
    for (const char16_t* bad :
         {u"2024-01-02 03:04:05Z", u"2024-01-02T03:04Z", u"2024-01-02T03:04:05", u"2024-01-02T25:04:05Z",
          u"2024-01-02T03:04:05+0200", u"2024-1-02T03:04:05Z", u"2024-01-02T03:04:05z", u""})
        EXPECT_FALSE(ArtifactReuse::parseInternetDateTime(bad).has_value()) << QString::fromUtf16(bad).toStdString();
}

TEST(ArtifactReuse, SourceAttributes)
{
    test::TestRoot root;
    const QString empty = root.writeFile(QStringLiteral("empty.bam"), QByteArray());
    const QString some = root.writeFile(QStringLiteral("some.bam"), QByteArray(1234, 'x'));
    EXPECT_EQ(ArtifactReuse::fileSize(QUrl::fromLocalFile(empty)), 0);
    EXPECT_EQ(ArtifactReuse::fileSize(QUrl::fromLocalFile(some)), 1234);
    EXPECT_FALSE(ArtifactReuse::fileSize(artifactIn(root, QStringLiteral("missing.bam"))).has_value());
    EXPECT_FALSE(ArtifactReuse::modificationDate(artifactIn(root, QStringLiteral("missing.bam"))).has_value());

    QFile file(some);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime stamp(QDate(2023, 6, 7), QTime(8, 9, 10), Qt::UTC);
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(ArtifactReuse::modificationDate(QUrl::fromLocalFile(some)), stamp);
}

namespace {

QJsonObject writtenSidecar(const QString& sidecarPath, QByteArray* raw = nullptr)
{
    QFile file(sidecarPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (raw)
        *raw = bytes;
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

TEST(ArtifactReuse, EveryKindIsStoredAsItsCaseName)
{
    const struct {
        Kind kind;
        const char* raw;
    } table[] = {
        {Kind::mtBAM, "mtBAM"},
        {Kind::mtVCF, "mtVCF"},
        {Kind::mtFASTA, "mtFASTA"},
        {Kind::ebvVCF, "ebvVCF"},
        {Kind::ymtBAM, "ymtBAM"},
        {Kind::yBAM, "yBAM"},
        {Kind::yVCF, "yVCF"},
        {Kind::microarrayCombinedKit, "microarrayCombinedKit"},
        {Kind::microarrayPlatformExport, "microarrayPlatformExport"},
        {Kind::aldyPGx, "aldyPGx"},
        {Kind::kildaLPA, "kildaLPA"},
        {Kind::expansionHunter, "expansionHunter"},
        {Kind::kirT1K, "kirT1K"},
        {Kind::t1kHLA, "t1kHLA"},
        {Kind::haplogrep, "haplogrep"},
        {Kind::polygenicScore, "polygenicScore"},
        {Kind::verifyBamID2, "verifyBamID2"},
        {Kind::telomere, "telomere"},
    };
    // Declaration order, as the table.
    const auto kinds = allCases<Kind>();
    ASSERT_EQ(kinds.size(), std::size(table));
    test::TestRoot root;
    const QDateTime created(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC);
    for (size_t i = 0; i < std::size(table); ++i) {
        const QString raw = QString::fromUtf8(table[i].raw);
        EXPECT_EQ(kinds[i], table[i].kind) << table[i].raw;
        EXPECT_EQ(toRaw(table[i].kind), raw);
        EXPECT_EQ(fromRaw<Kind>(raw), table[i].kind);
        // The raw value is what reaches the file, and reads back as the kind.
        const QUrl artifact = artifactIn(root, raw + QStringLiteral(".out"));
        Provenance::write(artifact, table[i].kind, artifactIn(root, QStringLiteral("src.bam")), QStringLiteral("S"),
                          created);
        EXPECT_EQ(writtenSidecar(Provenance::sidecarURL(artifact).toLocalFile())
                      .value(QStringLiteral("artifactKind"))
                      .toString(),
                  raw);
        const auto back = Provenance::read(artifact);
        ASSERT_TRUE(back.has_value()) << table[i].raw;
        EXPECT_EQ(back->artifactKind, table[i].kind);
    }
}

TEST(ArtifactReuse, WrittenSidecarFieldByField)
{
    test::TestRoot root;
    const QString source = root.writeFile(QStringLiteral("in put/S1.bam"), QByteArray(4321, 'b'));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A fraction of a second on the source must not reach the file.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2023, 6, 7), QTime(8, 9, 10, 750), Qt::UTC),
                                     QFileDevice::FileModificationTime));
    }
    // In a folder that does not exist yet: it is created.
    const QUrl artifact = artifactIn(root, QStringLiteral("out/new/S1_EBV.vcf.gz"));
    const QDateTime created(QDate(2024, 5, 1), QTime(10, 20, 30, 999), Qt::UTC);
    Provenance::write(artifact, Kind::ebvVCF, QUrl::fromLocalFile(source), QStringLiteral("S1 (Probe)"), created);

    const QString sidecar = root.file(QStringLiteral("out/new/S1_EBV.vcf.gz.veltor-artifact.json"));
    ASSERT_EQ(Provenance::sidecarURL(artifact).toLocalFile(), sidecar);
    QByteArray raw;
    const QJsonObject object = writtenSidecar(sidecar, &raw);
    EXPECT_EQ(object.keys(), (QStringList{"artifactKind", "createdAt", "sampleName", "schemaVersion", "sourceFileSize",
                                          "sourceFilename", "sourceModificationDate", "sourcePath"}));
    EXPECT_EQ(object.value(QStringLiteral("schemaVersion")), QJsonValue(1));
    EXPECT_EQ(object.value(QStringLiteral("artifactKind")), QJsonValue(QStringLiteral("ebvVCF")));
    EXPECT_EQ(object.value(QStringLiteral("sampleName")), QJsonValue(QStringLiteral("S1 (Probe)")));
    EXPECT_EQ(object.value(QStringLiteral("sourcePath")), QJsonValue(source));
    EXPECT_EQ(object.value(QStringLiteral("sourceFilename")), QJsonValue(QStringLiteral("S1.bam")));
    EXPECT_EQ(object.value(QStringLiteral("sourceModificationDate")), QJsonValue(QStringLiteral("2023-06-07T08:09:10Z")));
    EXPECT_EQ(object.value(QStringLiteral("sourceFileSize")), QJsonValue(4321));
    EXPECT_EQ(object.value(QStringLiteral("createdAt")), QJsonValue(QStringLiteral("2024-05-01T10:20:30Z")));
    // Pretty-printed, keys in sorted order in the text itself, slashes as they are, integers as numbers.
    EXPECT_TRUE(raw.startsWith("{\n")) << raw.toStdString();
    EXPECT_LT(raw.indexOf("\"artifactKind\""), raw.indexOf("\"createdAt\""));
    EXPECT_LT(raw.indexOf("\"createdAt\""), raw.indexOf("\"sampleName\""));
    EXPECT_LT(raw.indexOf("\"sampleName\""), raw.indexOf("\"schemaVersion\""));
    EXPECT_TRUE(raw.contains(QFile::encodeName(source))) << raw.toStdString();
    EXPECT_FALSE(raw.contains("\\/"));
    EXPECT_TRUE(raw.contains("\"sourceFileSize\": 4321")) << raw.toStdString();
    EXPECT_FALSE(raw.contains("null"));
    // No stray temporary file is left beside it.
    EXPECT_EQ(QDir(root.file(QStringLiteral("out/new"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(ArtifactReuse, MissingSourceLeavesTheOptionalKeysOutAndASecondWriteReplaces)
{
    test::TestRoot root;
    const QUrl artifact = artifactIn(root, QStringLiteral("S1_chrM"));
    const QString sidecar = root.file(QStringLiteral("S1_chrM.veltor-artifact.json"));
    const QDateTime first(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::UTC);
    Provenance::write(artifact, Kind::mtBAM, artifactIn(root, QStringLiteral("gone/S1.cram")), QString(), first);
    QJsonObject object = writtenSidecar(sidecar);
    EXPECT_EQ(object.value(QStringLiteral("sourcePath")), QJsonValue(root.file(QStringLiteral("gone/S1.cram"))));
    EXPECT_EQ(object.value(QStringLiteral("sourceFilename")), QJsonValue(QStringLiteral("S1.cram")));
    EXPECT_EQ(object.value(QStringLiteral("sampleName")), QJsonValue(QString()));
    EXPECT_FALSE(object.contains(QStringLiteral("sourceModificationDate")));
    EXPECT_FALSE(object.contains(QStringLiteral("sourceFileSize")));

    const QString source = root.writeFile(QStringLiteral("S1.bam"), QByteArray(7, 'x'));
    Provenance::write(artifact, Kind::yBAM, QUrl::fromLocalFile(source), QStringLiteral("S1"), first.addSecs(60));
    const auto record = Provenance::read(artifact);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->artifactKind, Kind::yBAM);
    EXPECT_EQ(record->sourceFileSize, 7);
    EXPECT_EQ(record->createdAt, first.addSecs(60));
    const auto modified = ArtifactReuse::modificationDate(QUrl::fromLocalFile(source));
    ASSERT_TRUE(modified && record->sourceModificationDate);
    EXPECT_EQ(record->sourceModificationDate->toSecsSinceEpoch(), modified->toSecsSinceEpoch());
}
