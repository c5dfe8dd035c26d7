#include "Services/Artifacts/ArtifactLibraryExportError.h"
#include "Services/Artifacts/ArtifactLibraryRepository.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Exchange/KXRunCodec.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace veltor;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ArtifactLibraryRepositoryTest : public ::testing::Test {
protected:
    test::TestRoot root;
    QString library = root.file(QStringLiteral("library"));

    VeltorArtifactRecord record(int n, const QString& fileName, const QString& runID = QStringLiteral("R1")) const
    {
        VeltorArtifactRecord r;
        r.id = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
        r.sampleID = QStringLiteral("S1");
        r.runID = runID;
        r.kind = QStringLiteral("vcf");
        r.path = root.file(QStringLiteral("out/") + fileName);
        r.tool = QStringLiteral("bcftools, samtools");
        r.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC).addSecs(n);
        r.status = VeltorArtifactStatus::current;
        r.tags = {QStringLiteral("vcf-calling")};
        return r;
    }

    KXRunDocument document(const QString& runID = QStringLiteral("R1")) const
    {
        KXRunDocument d;
        d.schemaVersion = KXRunDocument::currentSchemaVersion();
        d.runID = runID;
        d.pipelineID = QStringLiteral("vcf-calling");
        d.sampleID = QStringLiteral("S1");
        d.startedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        d.status = PipelineRunStatus::succeeded;
        d.artifacts = {{QStringLiteral("vcf"), QStringLiteral("vcf"), QStringLiteral("a.vcf.gz"), std::nullopt,
                        KXRunAvailability::available},
                       {QStringLiteral("vcf2"), QStringLiteral("vcf"), QStringLiteral("b.vcf.gz"), std::nullopt,
                        KXRunAvailability::available}};
        return d;
    }

    ArtifactLibraryScanResult scan(const QList<VeltorArtifactRecord>& records) const
    {
        ArtifactLibraryScanResult result{records, {}};
        for (const VeltorArtifactRecord& r : records)
            result.runDocuments.insert(json::uuidText(r.id), document(r.runID.value_or(QString())));
        return result;
    }

    static ArtifactIndexQuery page(qint64 offset, qint64 limit, const QString& text = {})
    {
        ArtifactIndexQuery q;
        q.text = text;
        q.offset = offset;
        q.limit = limit;
        return q;
    }

    QStringList leftovers(const QString& folder) const
    {
        return QDir(folder).entryList({QStringLiteral("*.exporting")}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(ArtifactLibraryRepositoryTest, DefaultRootIsInApplicationSupport)
{
    const ArtifactLibraryRepository repository;
    EXPECT_EQ(repository.recordsPath(),
              VeltorRuntime::applicationSupportDirectory()
                  + QStringLiteral("/Veltor/ArtifactLibrary/artifact-index.json"));
    EXPECT_EQ(repository.runsDirectory(),
              VeltorRuntime::applicationSupportDirectory() + QStringLiteral("/Veltor/ArtifactLibrary/runs"));
}

TEST_F(ArtifactLibraryRepositoryTest, ReplaceStoresRecordsAndDocumentsThatANewRepositoryPagesThrough)
{
    QList<VeltorArtifactRecord> records;
    for (int n = 1; n <= 250; ++n)
        records.append(record(n, QStringLiteral("f%1.vcf.gz").arg(n)));
    records.append(record(7, QStringLiteral("again.vcf.gz"))); // same identifier: the later one counts
    {
        ArtifactLibraryRepository repository(library);
        repository.replace(scan(records));
    }
    const QByteArray stored = contents(library + QStringLiteral("/artifact-index.json"));
    EXPECT_TRUE(stored.contains("\\/out\\/f1.vcf.gz")) << "slashes escaped";
    EXPECT_EQ(QDir(library + QStringLiteral("/runs")).entryList(QDir::Files).size(), 250);

    ArtifactLibraryRepository reopened(library);
    EXPECT_EQ(reopened.loadRecords(), records);
    QList<VeltorArtifactRecord> seen;
    for (qint64 offset = 0;;) {
        const ArtifactIndexPage p = reopened.search(page(offset, 100));
        EXPECT_EQ(p.totalCount, 250);
        seen += p.records;
        offset += p.records.size();
        if (p.records.isEmpty() || offset >= p.totalCount)
            break;
    }
    ASSERT_EQ(seen.size(), 250);
    EXPECT_EQ(seen.first().id, records[249].id); // newest first
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& r) { return r.path.endsWith("again.vcf.gz"); }),
              1);
    EXPECT_EQ(reopened.search(page(0, 100, QStringLiteral("F17.VCF"))).totalCount, 1);
}

TEST_F(ArtifactLibraryRepositoryTest, RecordsFileIsReadOnceAndABadRecordEmptiesTheLibrary)
{
    ArtifactLibraryRepository writer(library);
    writer.replace(scan({record(1, QStringLiteral("a.vcf.gz")), record(2, QStringLiteral("b.vcf.gz"))}));
    QByteArray stored = contents(library + QStringLiteral("/artifact-index.json"));
    stored.replace(stored.lastIndexOf("\"current\""), 9, "\"gone\""); // the second record only
    VeltorRuntime::writeAtomically(stored, library + QStringLiteral("/artifact-index.json"));

    ArtifactLibraryRepository reader(library);
    EXPECT_EQ(reader.search(page(0, 100)).totalCount, 0);
    writer.replace(scan({record(3, QStringLiteral("c.vcf.gz"))}));
    EXPECT_EQ(reader.search(page(0, 100)).totalCount, 0) << "read at most once";
    EXPECT_EQ(ArtifactLibraryRepository(library).search(page(0, 100)).totalCount, 1);
}

TEST_F(ArtifactLibraryRepositoryTest, SpecialRecordsFileGivesAnEmptyLibraryAtOnce)
{
    for (const test::SpecialFileCase& c : test::specialFileCases) {
        QDir(library).removeRecursively();
        QDir().mkpath(library);
        const QString path = library + QStringLiteral("/artifact-index.json");
        ASSERT_TRUE(test::plantSpecialFile(c.kind, path, ArtifactLibraryRepository::maximumRecordsFileBytes + 1))
            << c.what;
        test::runWithWatchdog(c.what, {path}, [&] {
            ArtifactLibraryRepository repository(library);
            EXPECT_EQ(repository.search(page(0, 100)).totalCount, 0) << c.what;
        });
        test::removeSpecialFile(path);
    }
}

TEST_F(ArtifactLibraryRepositoryTest, ExportsOneRunAndOntoItsOwnDocumentWritesNothing)
{
    ArtifactLibraryRepository repository(library);
    const VeltorArtifactRecord a = record(1, QStringLiteral("a.vcf.gz"));
    repository.replace(scan({a}));
    const QString stored = repository.runsDirectory() + QStringLiteral("/") + json::uuidText(a.id) + ".kxrun";
    const QString destination = root.writeFile(QStringLiteral("share/run.kxrun"), "old");
    repository.exportRun(a.id, destination);
    EXPECT_EQ(contents(destination), contents(stored));
    EXPECT_EQ(KXRunCodec::decode(contents(destination)).runID, QStringLiteral("R1"));
    EXPECT_TRUE(leftovers(root.file(QStringLiteral("share"))).isEmpty());

    const QFileInfo before(stored);
    repository.exportRun(a.id,
                         repository.runsDirectory() + QStringLiteral("/../runs/./") + json::uuidText(a.id)
                             + QStringLiteral(".kxrun"));
    EXPECT_EQ(QFileInfo(stored).lastModified(), before.lastModified());
    EXPECT_TRUE(leftovers(repository.runsDirectory()).isEmpty());
}

TEST_F(ArtifactLibraryRepositoryTest, ExportRefusesFoldersLinksUnknownRecordsAndCancellation)
{
    ArtifactLibraryRepository repository(library);
    const VeltorArtifactRecord a = record(1, QStringLiteral("a.vcf.gz"));
    repository.replace(scan({a}));
    const QString folder = root.file(QStringLiteral("share/folder"));
    QDir().mkpath(folder);
    const QString link = root.file(QStringLiteral("share/link"));
    const QString target = root.writeFile(QStringLiteral("share/target"), "keep");
    ASSERT_TRUE(QFile::link(target, link));
    for (const QString& destination : {folder, link}) {
        try {
            repository.exportRun(a.id, destination);
            ADD_FAILURE() << destination.toStdString();
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::Code::fileWriteFileExists);
        }
    }
    EXPECT_EQ(contents(target), "keep");
    try {
        repository.exportRun(QUuid::createUuid(), root.file(QStringLiteral("share/x")));
        ADD_FAILURE();
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileNoSuchFile);
    }
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(repository.exportRun(a.id, root.file(QStringLiteral("share/y")), token), CancellationError);
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("share/y"))));
    EXPECT_TRUE(leftovers(root.file(QStringLiteral("share"))).isEmpty());
}

TEST_F(ArtifactLibraryRepositoryTest, LegacyDocumentUnderTheRunIsExportedOnlyWhenBoundToExactlyThatRecord)
{
    ArtifactLibraryRepository repository(library);
    const VeltorArtifactRecord a = record(1, QStringLiteral("a.vcf.gz"), QStringLiteral("R/1"));
    const VeltorArtifactRecord b = record(2, QStringLiteral("b.vcf.gz"), QStringLiteral("R/1"));
    VeltorArtifactRecord other = record(3, QStringLiteral("c.vcf.gz"), QStringLiteral("R/1"));
    // Only records, no documents under their identifiers.
    repository.replace({{a, other}, {}});
    const QString legacy = repository.runsDirectory() + QStringLiteral("/R-1.kxrun");
    KXRunCodec::write(document(QStringLiteral("R/1")), legacy);
    const QString destination = root.file(QStringLiteral("share/legacy.kxrun"));
    repository.exportRun(a.id, destination);
    EXPECT_EQ(contents(destination), contents(legacy));
    EXPECT_THROW(repository.exportRun(other.id, destination), ArtifactLibraryExportError) << "not bound";

    repository.replace({{a, b}, {}}); // both bind now
    EXPECT_THROW(repository.exportRun(a.id, root.file(QStringLiteral("share/two"))), ArtifactLibraryExportError);

    repository.replace({{a}, {}});
    VeltorRuntime::writeAtomically("{\"schemaVersion\": \"1.0\"}", legacy);
    EXPECT_THROW(repository.exportRun(a.id, root.file(QStringLiteral("share/damaged"))), ArtifactLibraryExportError);
    QFile::remove(legacy);
    EXPECT_THROW(repository.exportRun(a.id, root.file(QStringLiteral("share/gone"))), FileError);
    EXPECT_TRUE(leftovers(root.file(QStringLiteral("share"))).isEmpty());
}

TEST_F(ArtifactLibraryRepositoryTest, FailedDocumentWriteKeepsTheOldIndex)
{
    ArtifactLibraryRepository repository(library);
    repository.replace(scan({record(1, QStringLiteral("a.vcf.gz"))}));
    ArtifactLibraryScanResult broken = scan({record(2, QStringLiteral("b.vcf.gz"))});
    broken.runDocuments.first().startedAt = QDateTime();
    EXPECT_THROW(repository.replace(broken), JsonDecodeError);
    const ArtifactIndexPage p = repository.search(page(0, 100));
    ASSERT_EQ(p.records.size(), 1);
    EXPECT_TRUE(p.records.first().path.endsWith(QStringLiteral("a.vcf.gz")));
}

TEST_F(ArtifactLibraryRepositoryTest, SafeFileNames)
{
    EXPECT_EQ(ArtifactLibraryRepository::safeFileName(QStringLiteral("A-z_0.9")), QStringLiteral("A-z_0.9"));
    EXPECT_EQ(ArtifactLibraryRepository::safeFileName(QStringLiteral("a/b c\u00e9\U0001F600")),
              QStringLiteral("a-b-c--"));
}

} // namespace
