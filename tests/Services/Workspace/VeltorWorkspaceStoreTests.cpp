#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Workspace/VeltorWorkspaceStore.h"
#include "support/SpecialFiles.h"
#include "support/TestCaseNames.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace veltor {
namespace {

using Code = VeltorWorkspaceStoreError::Code;

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

VeltorProjectRecord project(const QString& name, qint64 created = 1'700'000'000,
                            std::optional<QString> notes = std::nullopt)
{
    return {QUuid::createUuid(), name, at(created), std::move(notes)};
}

VeltorSampleRecord sample(const VeltorProjectRecord& owner, const QString& sampleID)
{
    return {QUuid::createUuid(),
            owner.id,
            sampleID,
            {QStringLiteral("/data/") + sampleID + QStringLiteral("_R1.fastq.gz"),
             QStringLiteral("/data/") + sampleID + QStringLiteral("_R2.fastq.gz")},
            at(1'700'000'100)};
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <class Operation> void expectStoreError(const Operation& operation, const VeltorWorkspaceStoreError& expected)
{
    try {
        operation();
        ADD_FAILURE() << "expected " << toRaw(expected.code()).toStdString();
    } catch (const VeltorWorkspaceStoreError& error) {
        EXPECT_EQ(error, expected) << error.errorDescription().toStdString();
    }
}

class VeltorWorkspaceStoreTest : public ::testing::Test {
protected:
    QString storePath() const { return dir.path() + QStringLiteral("/workspace.json"); }
    void writeDocument(const QByteArray& bytes) const
    {
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QJsonObject storedDocument() const { return QJsonDocument::fromJson(readBytes(storePath())).object(); }
    QTemporaryDir dir{VeltorRuntime::temporaryDirectory() + QStringLiteral("/workspace-store-XXXXXX")};
};

TEST_F(VeltorWorkspaceStoreTest, AMissingFileIsAnEmptyWorkspaceWrittenOnlyAtTheFirstChange)
{
    VeltorWorkspaceStore store(storePath());
    EXPECT_EQ(store.snapshot(), (VeltorWorkspaceSnapshot{QStringLiteral("1.0"), {}, {}, {}}));
    EXPECT_FALSE(QFile::exists(storePath()));
    store.upsert(project(QStringLiteral("Family")));
    EXPECT_EQ(storedDocument().keys(), (QStringList{"links", "projects", "samples", "schemaVersion"}));
}

TEST_F(VeltorWorkspaceStoreTest, ProjectsSamplesAndLinksReadBackFromTheFile)
{
    const VeltorProjectRecord noted = project(QStringLiteral("Genome"), 1'700'000'000, QStringLiteral("30x, Ü-Test"));
    const VeltorProjectRecord plain = project(QStringLiteral("Exome"), 1'700'000'500);
    const VeltorSampleRecord first = sample(noted, QStringLiteral("NA12878"));
    const QList<QUuid> artifacts{QUuid::createUuid(), QUuid::createUuid()};
    VeltorWorkspaceSnapshot written;
    {
        VeltorWorkspaceStore store(storePath());
        store.upsert(noted);
        store.upsert(plain);
        store.upsert(first);
        store.link(QStringLiteral("run-1"), artifacts, first.id);
        store.link(QStringLiteral("run-2"), {}, first.id);
        written = store.snapshot();
    }
    EXPECT_EQ(written.projects, (QList<VeltorProjectRecord>{noted, plain}));
    EXPECT_EQ(written.samples, QList<VeltorSampleRecord>{first});
    EXPECT_EQ(written.links,
              (QList<VeltorSampleRunLink>{{first.id, QStringLiteral("run-1"), artifacts},
                                          {first.id, QStringLiteral("run-2"), {}}}));
    EXPECT_EQ(VeltorWorkspaceStore(storePath()).snapshot(), written);

    const QJsonObject document = storedDocument();
    const QJsonObject storedSample = document.value(QStringLiteral("samples")).toArray().at(0).toObject();
    EXPECT_EQ(storedSample.keys(), (QStringList{"createdAt", "id", "projectID", "sampleID", "sourcePaths"}));
    EXPECT_EQ(storedSample.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2023-11-14T22:15:00Z"));
    EXPECT_EQ(storedSample.value(QStringLiteral("projectID")).toString(), json::uuidText(noted.id));
    const QJsonObject storedLink = document.value(QStringLiteral("links")).toArray().at(0).toObject();
    EXPECT_EQ(storedLink.value(QStringLiteral("artifactIDs")).toArray().at(1).toString(), json::uuidText(artifacts[1]));
}

TEST_F(VeltorWorkspaceStoreTest, AProjectWithoutNotesIsWrittenWithoutTheKeyAndReadsBackWithoutNotes)
{
    VeltorWorkspaceStore store(storePath());
    const VeltorProjectRecord none = project(QStringLiteral("A"), 1'700'000'000);
    VeltorProjectRecord empty = project(QStringLiteral("B"), 1'700'000'001, QString());
    store.upsert(none);
    store.upsert(empty);
    for (const QJsonValue& stored : storedDocument().value(QStringLiteral("projects")).toArray()) {
        EXPECT_EQ(stored.toObject().keys(), (QStringList{"createdAt", "id", "name"}));
    }
    const VeltorWorkspaceSnapshot reread = VeltorWorkspaceStore(storePath()).snapshot();
    ASSERT_EQ(reread.projects.size(), 2);
    EXPECT_EQ(reread.projects[0].notes, std::nullopt);
    EXPECT_EQ(reread.projects[1].notes, std::nullopt) << "empty notes are no notes";
    EXPECT_EQ(reread, store.snapshot());
}

TEST_F(VeltorWorkspaceStoreTest, ALinkIsIdentifiedByTheUpperCaseRecordIdAColonAndTheRunIdUnchanged)
{
    const QUuid record = QUuid::fromString(QStringLiteral("6f1c4c0e-8d3b-4c52-9d0a-1b2c3d4e5f60"));
    const VeltorSampleRunLink link{record, QStringLiteral("run:2024-05 b"), {}};
    EXPECT_EQ(link.identifier(), QStringLiteral("6F1C4C0E-8D3B-4C52-9D0A-1B2C3D4E5F60:run:2024-05 b"));
}

TEST_F(VeltorWorkspaceStoreTest, UpsertReplacesTheChangeableFieldsOfTheRecordWithTheSameId)
{
    VeltorWorkspaceStore store(storePath());
    VeltorProjectRecord genome = project(QStringLiteral("Genome"), 1'700'000'000, QStringLiteral("old"));
    VeltorSampleRecord s = sample(genome, QStringLiteral("S1"));
    store.upsert(genome);
    store.upsert(s);
    genome.name = QStringLiteral("Genome 2024");
    genome.notes.reset();
    s.sampleID = QStringLiteral("S1-renamed");
    s.sourcePaths = {QStringLiteral("/data/new.bam")};
    store.upsert(genome);
    store.upsert(s);
    const VeltorWorkspaceSnapshot reread = VeltorWorkspaceStore(storePath()).snapshot();
    EXPECT_EQ(reread.projects, QList<VeltorProjectRecord>{genome});
    EXPECT_EQ(reread.samples, QList<VeltorSampleRecord>{s});
}

TEST_F(VeltorWorkspaceStoreTest, ASecondLinkOfTheSameRunReplacesItsArtifactList)
{
    VeltorWorkspaceStore store(storePath());
    const VeltorProjectRecord owner = project(QStringLiteral("P"));
    const VeltorSampleRecord s = sample(owner, QStringLiteral("S1"));
    store.upsert(owner);
    store.upsert(s);
    store.link(QStringLiteral("run-1"), {QUuid::createUuid()}, s.id);
    const QList<QUuid> now{QUuid::createUuid(), QUuid::createUuid()};
    store.link(QStringLiteral("run-1"), now, s.id);
    EXPECT_EQ(VeltorWorkspaceStore(storePath()).snapshot().links,
              (QList<VeltorSampleRunLink>{{s.id, QStringLiteral("run-1"), now}}));
}

TEST_F(VeltorWorkspaceStoreTest, TheSnapshotListsEachKindInItsFixedOrder)
{
    VeltorWorkspaceStore store(storePath());
    const VeltorProjectRecord later = project(QStringLiteral("A"), 1'700'000'900);
    const VeltorProjectRecord earlier = project(QStringLiteral("Z"), 1'700'000'000);
    store.upsert(later);
    store.upsert(earlier);
    const VeltorSampleRecord b = sample(earlier, QStringLiteral("b"));
    const VeltorSampleRecord a = sample(earlier, QStringLiteral("a"));
    store.upsert(b);
    store.upsert(a);
    store.link(QStringLiteral("run-b"), {}, a.id);
    store.link(QStringLiteral("run-a"), {}, a.id);
    const VeltorWorkspaceSnapshot snapshot = store.snapshot();
    EXPECT_EQ(snapshot.projects, (QList<VeltorProjectRecord>{earlier, later}));
    EXPECT_EQ(snapshot.samples, (QList<VeltorSampleRecord>{a, b}));
    ASSERT_EQ(snapshot.links.size(), 2);
    EXPECT_EQ(snapshot.links[0].runID, QStringLiteral("run-a"));
}

TEST_F(VeltorWorkspaceStoreTest, DatesAreKeptInWholeSecondsAndReadFromAnyOffset)
{
    VeltorWorkspaceStore store(storePath());
    VeltorProjectRecord withMilliseconds = project(QStringLiteral("P"));
    withMilliseconds.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'789, Qt::OffsetFromUTC, 7200);
    store.upsert(withMilliseconds);
    EXPECT_EQ(store.snapshot().projects[0].createdAt, at(1'700'000'000));
    EXPECT_EQ(VeltorWorkspaceStore(storePath()).snapshot(), store.snapshot());

    writeDocument(R"({"schemaVersion": "1.0", "samples": [], "links": [], "projects": [
        {"id": "6F1C4C0E-8D3B-4C52-9D0A-1B2C3D4E5F60", "name": "P", "createdAt": "2024-05-01T14:00:00+02:00"}]})");
    EXPECT_EQ(VeltorWorkspaceStore(storePath()).snapshot().projects[0].createdAt,
              QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
}

// Changes the store refuses; the document and the file stay as they were.
struct Stored {
    VeltorProjectRecord owner;
    VeltorProjectRecord other;
    VeltorSampleRecord sample;
};

struct Refusal {
    std::function<void(VeltorWorkspaceStore&)> change;
    VeltorWorkspaceStoreError expected;
};

struct RefusalCase {
    const char* name;
    std::function<Refusal(const Stored&)> make;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class VeltorWorkspaceStoreRefusals : public VeltorWorkspaceStoreTest,
                                     public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VeltorWorkspaceStoreRefusals, ChangeNothing)
{
    VeltorWorkspaceStore store(storePath());
    const VeltorProjectRecord owner = project(QStringLiteral("P"));
    const Stored stored{owner, project(QStringLiteral("Other")), sample(owner, QStringLiteral("S1"))};
    store.upsert(stored.owner);
    store.upsert(stored.other);
    store.upsert(stored.sample);
    const VeltorWorkspaceSnapshot before = store.snapshot();
    const QByteArray fileBefore = readBytes(storePath());

    const Refusal refusal = GetParam().make(stored);
    expectStoreError([&] { refusal.change(store); }, refusal.expected);
    EXPECT_EQ(store.snapshot(), before);
    EXPECT_EQ(readBytes(storePath()), fileBefore);
}

template <class Record> Record changed(Record record, const std::function<void(Record&)>& edit)
{
    edit(record);
    return record;
}

QString idOf(const QUuid& id)
{
    return json::uuidText(id);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VeltorWorkspaceStoreRefusals,
    ::testing::Values(
        RefusalCase{"sample of an unknown project",
                    [](const Stored&) {
                        const VeltorSampleRecord orphan = sample(project(QStringLiteral("gone")), QStringLiteral("S9"));
                        return Refusal{[orphan](VeltorWorkspaceStore& s) { s.upsert(orphan); },
                                       {Code::unknownProject, idOf(orphan.projectID)}};
                    }},
        RefusalCase{"second record for a sample identifier",
                    [](const Stored& stored) {
                        const VeltorSampleRecord twin = sample(stored.owner, QStringLiteral("S1"));
                        return Refusal{[twin](VeltorWorkspaceStore& s) { s.upsert(twin); },
                                       {Code::duplicateSample, QStringLiteral("S1")}};
                    }},
        RefusalCase{"sample moved to another project",
                    [](const Stored& stored) {
                        const auto moved = changed<VeltorSampleRecord>(
                            stored.sample, [&](VeltorSampleRecord& r) { r.projectID = stored.other.id; });
                        return Refusal{[moved](VeltorWorkspaceStore& s) { s.upsert(moved); },
                                       {Code::fixedField, idOf(moved.id), QStringLiteral("projectID")}};
                    }},
        RefusalCase{"sample date changed",
                    [](const Stored& stored) {
                        const auto redated = changed<VeltorSampleRecord>(
                            stored.sample, [](VeltorSampleRecord& r) { r.createdAt = r.createdAt.addSecs(60); });
                        return Refusal{[redated](VeltorWorkspaceStore& s) { s.upsert(redated); },
                                       {Code::fixedField, idOf(redated.id), QStringLiteral("createdAt")}};
                    }},
        RefusalCase{"project date changed",
                    [](const Stored& stored) {
                        const auto redated = changed<VeltorProjectRecord>(
                            stored.owner, [](VeltorProjectRecord& r) { r.createdAt = r.createdAt.addSecs(-1); });
                        return Refusal{[redated](VeltorWorkspaceStore& s) { s.upsert(redated); },
                                       {Code::fixedField, idOf(redated.id), QStringLiteral("createdAt")}};
                    }},
        RefusalCase{"project without date",
                    [](const Stored&) {
                        const auto undated = changed<VeltorProjectRecord>(
                            project(QStringLiteral("U")), [](VeltorProjectRecord& r) { r.createdAt = QDateTime(); });
                        return Refusal{[undated](VeltorWorkspaceStore& s) { s.upsert(undated); },
                                       {Code::invalidField, idOf(undated.id), QStringLiteral("createdAt")}};
                    }},
        RefusalCase{"sample dated past year 9999",
                    [](const Stored& stored) {
                        const auto future =
                            changed<VeltorSampleRecord>(sample(stored.owner, QStringLiteral("S2")), [](auto& r) {
                                r.createdAt = QDateTime(QDate(9999, 12, 31), QTime(23, 0), Qt::UTC).addSecs(7200);
                            });
                        return Refusal{[future](VeltorWorkspaceStore& s) { s.upsert(future); },
                                       {Code::invalidField, idOf(future.id), QStringLiteral("createdAt")}};
                    }},
        RefusalCase{"link to an unknown sample record",
                    [](const Stored&) {
                        const QUuid stranger = QUuid::createUuid();
                        return Refusal{
                            [stranger](VeltorWorkspaceStore& s) { s.link(QStringLiteral("r"), {}, stranger); },
                            {Code::unknownSample, idOf(stranger)}};
                    }}),
    test::NamedCase{});

TEST_F(VeltorWorkspaceStoreTest, AFailedWriteChangesNeitherTheDocumentNorTheStore)
{
    const QString folder = dir.path() + QStringLiteral("/workspaces");
    ASSERT_TRUE(QDir().mkpath(folder));
    VeltorWorkspaceStore store(folder + QStringLiteral("/workspace.json"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder); // a file where the folder was: every write fails, also as root
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        store.upsert(project(QStringLiteral("P")));
        FAIL() << "expected unwritableDocument";
    } catch (const VeltorWorkspaceStoreError& error) {
        EXPECT_EQ(error.code(), Code::unwritableDocument);
        EXPECT_EQ(error.subject(), store.path());
        EXPECT_FALSE(error.detail().isEmpty());
    }
    EXPECT_TRUE(store.snapshot().projects.isEmpty());
}

TEST_F(VeltorWorkspaceStoreTest, CallersOnManyThreadsEachSeeTheDocumentLeftByThePreviousOperation)
{
    VeltorWorkspaceStore store(storePath());
    const VeltorProjectRecord owner = project(QStringLiteral("P"));
    store.upsert(owner);
    constexpr int threads = 4, perThread = 20;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&store, &owner, t] {
            for (int i = 0; i < perThread; ++i) {
                const VeltorSampleRecord s = sample(owner, QStringLiteral("T%1-%2").arg(t).arg(i));
                store.upsert(s);
                store.link(QStringLiteral("run"), {}, s.id);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(store.snapshot().samples.size(), threads * perThread);
    EXPECT_EQ(store.snapshot().links.size(), threads * perThread);
    EXPECT_EQ(VeltorWorkspaceStore(storePath()).snapshot(), store.snapshot());
}

// Documents the store refuses to load.
struct UnreadableCase {
    const char* name;
    QByteArray document;
};

void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}

const QByteArray goodProject =
    R"({"id": "6F1C4C0E-8D3B-4C52-9D0A-1B2C3D4E5F60", "name": "P", "createdAt": "2024-05-01T12:00:00Z"})";
const QByteArray goodSample = R"({"id": "7F1C4C0E-8D3B-4C52-9D0A-1B2C3D4E5F60",
    "projectID": "6F1C4C0E-8D3B-4C52-9D0A-1B2C3D4E5F60", "sampleID": "S1", "sourcePaths": ["/a.bam"],
    "createdAt": "2024-05-01T12:00:00Z"})";
const QByteArray goodLink =
    R"({"sampleRecordID": "7F1C4C0E-8D3B-4C52-9D0A-1B2C3D4E5F60", "runID": "run-1", "artifactIDs": []})";

QByteArray workspaceDocument(const QByteArray& projects, const QByteArray& samples, const QByteArray& links)
{
    return R"({"schemaVersion": "1.0", "projects": [)" + projects + R"(], "samples": [)" + samples + R"(], "links": [)"
        + links + "]}";
}

QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to)
{
    return text.replace(from, to);
}

class VeltorWorkspaceStoreUnreadable : public VeltorWorkspaceStoreTest,
                                       public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(VeltorWorkspaceStoreUnreadable, FailsToLoadAndLeavesTheFileAlone)
{
    writeDocument(GetParam().document);
    try {
        VeltorWorkspaceStore store(storePath());
        FAIL() << "expected unreadableDocument";
    } catch (const VeltorWorkspaceStoreError& error) {
        EXPECT_EQ(error.code(), Code::unreadableDocument);
        EXPECT_EQ(error.subject(), storePath());
    }
    EXPECT_EQ(readBytes(storePath()), GetParam().document);
}

TEST_F(VeltorWorkspaceStoreTest, TheWellFormedDocumentOfTheUnreadableCasesLoads)
{
    writeDocument(workspaceDocument(goodProject, goodSample, goodLink));
    const VeltorWorkspaceSnapshot snapshot = VeltorWorkspaceStore(storePath()).snapshot();
    EXPECT_EQ(snapshot.projects.size(), 1);
    EXPECT_EQ(snapshot.samples.size(), 1);
    EXPECT_EQ(snapshot.links.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VeltorWorkspaceStoreUnreadable,
    ::testing::Values(
        UnreadableCase{"sample without sourcePaths",
                       workspaceDocument(goodProject, replaced(goodSample, R"("sourcePaths": ["/a.bam"],)", ""), "")},
        UnreadableCase{"sourcePaths holding a number",
                       workspaceDocument(goodProject, replaced(goodSample, R"(["/a.bam"])", "[1]"), "")},
        UnreadableCase{"project without name", workspaceDocument(replaced(goodProject, R"("name": "P",)", ""), "", "")},
        UnreadableCase{
            "notes as a number",
            workspaceDocument(replaced(goodProject, R"("name": "P",)", R"("name": "P", "notes": 3,)"), "", "")},
        UnreadableCase{"date without zone", workspaceDocument(replaced(goodProject, "12:00:00Z", "12:00:00"), "", "")},
        UnreadableCase{"date with fraction",
                       workspaceDocument(replaced(goodProject, "12:00:00Z", "12:00:00.5Z"), "", "")},
        UnreadableCase{
            "date past year 9999 in UTC",
            workspaceDocument(replaced(goodProject, "2024-05-01T12:00:00Z", "9999-12-31T23:30:00-01:00"), "", "")},
        UnreadableCase{"artifact id no UUID",
                       workspaceDocument(goodProject, goodSample, replaced(goodLink, "[]", R"(["x"])"))},
        UnreadableCase{"link without runID",
                       workspaceDocument(goodProject, goodSample, replaced(goodLink, R"("runID": "run-1",)", ""))},
        UnreadableCase{"same project twice", workspaceDocument(goodProject + "," + goodProject, "", "")},
        UnreadableCase{"same link twice", workspaceDocument(goodProject, goodSample, goodLink + "," + goodLink)},
        UnreadableCase{"no links", R"({"schemaVersion": "1.0", "projects": [], "samples": []})"},
        UnreadableCase{"unknown schemaVersion",
                       R"({"schemaVersion": "9", "projects": [], "samples": [], "links": []})"},
        UnreadableCase{"not JSON", "{"}, UnreadableCase{"empty file", ""}),
    test::NamedCase{});

TEST_F(VeltorWorkspaceStoreTest, ASpecialFileAtTheDocumentPathFailsAtOnce)
{
    for (const auto& c : test::specialFileCases) {
        const QString path = storePath();
        ASSERT_TRUE(test::plantSpecialFile(c.kind, path, VeltorWorkspaceStore::maximumDocumentBytes + 1)) << c.what;
        test::runWithWatchdog(c.what, {path}, [&] {
            try {
                VeltorWorkspaceStore store(path);
                ADD_FAILURE() << c.what << ": expected unreadableDocument";
            } catch (const VeltorWorkspaceStoreError& error) {
                EXPECT_EQ(error.code(), Code::unreadableDocument) << c.what;
            }
        });
        test::removeSpecialFile(path);
    }
}

} // namespace
} // namespace veltor
