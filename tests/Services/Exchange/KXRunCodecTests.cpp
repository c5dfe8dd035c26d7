#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Exchange/KXRunCodec.h"
#include "tests/support/TestCaseNames.h"
#include "tests/support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

using namespace veltor;

namespace {

const KXRunCodec::UserIdentity ann{QStringLiteral("/home/ann"), QStringLiteral("ann")};

struct RedactionCase {
    const char* name;
    const char* text;
    const char* expected;
};

void PrintTo(const RedactionCase& c, std::ostream* out)
{
    *out << c.name;
}

class KXRunRedaction : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(KXRunRedaction, ReplacesHomeAndLoginOnlyAsWholeComponents)
{
    EXPECT_EQ(KXRunCodec::redact(QString::fromUtf8(GetParam().text), ann).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KXRunRedaction,
    ::testing::Values(RedactionCase{"home path in a log line", "/home/ann/work/run.log failed",
                                    "~/work/run.log failed"},
                      RedactionCase{"home path alone", "/home/ann", "~"},
                      RedactionCase{"home path twice", "a=/home/ann/x b=/home/ann/y", "a=~/x b=~/y"},
                      RedactionCase{"login name as a folder elsewhere", "/data/ann/x.bam", "/data/<user>/x.bam"},
                      RedactionCase{"login name as a word", "run by ann, done", "run by <user>, done"},
                      RedactionCase{"login name as a file stem", "ann.bam", "<user>.bam"},
                      RedactionCase{"login name inside a word", "annotation", "annotation"},
                      RedactionCase{"login name at a word end", "joann and suzann", "joann and suzann"},
                      RedactionCase{"login name with underscore", "ann_1/ann_notes", "ann_1/ann_notes"},
                      RedactionCase{"home path of another user", "/home/anna/x", "/home/anna/x"},
                      RedactionCase{"home path inside a longer path", "/mnt/home/ann/x", "/mnt/home/<user>/x"},
                      RedactionCase{"login name in other case", "Ann ANN", "Ann ANN"},
                      RedactionCase{"nothing to redact", "samtools sort -o out.bam", "samtools sort -o out.bam"}),
    test::NamedCase{});

TEST(KXRunRedactionEdges, EmptyOrRootHomeAndEmptyLoginChangeNothing)
{
    const QString text = QStringLiteral("/home/ann/x /y");
    EXPECT_EQ(KXRunCodec::redact(text, {QStringLiteral("/"), QString()}), text);
    EXPECT_EQ(KXRunCodec::redact(text, {QString(), QString()}), text);
    EXPECT_EQ(KXRunCodec::redact(text, {QStringLiteral("/home/ann/"), QString()}), QStringLiteral("~/x /y"));
}

TEST(KXRunRedactionEdges, HomeReachedThroughALinkIsRedactedInBothForms)
{
    test::TestRoot root;
    const QString real = root.file(QStringLiteral("real/ann"));
    QDir().mkpath(real);
    const QString link = root.file(QStringLiteral("home-ann"));
    ASSERT_TRUE(QFile::link(real, link));
    const QString text = link + QStringLiteral("/a ") + real + QStringLiteral("/b");
    EXPECT_EQ(KXRunCodec::redact(text, {link, QString()}), QStringLiteral("~/a ~/b"));
}

class KXRunCodecTest : public ::testing::Test {
protected:
    test::TestRoot root;

    PipelineRunManifest manifest() const
    {
        PipelineRunManifest m;
        m.runId = QStringLiteral("6F1C2A34-0000-4000-8000-00000000A11E");
        m.pipelineId = QStringLiteral("fastq-to-bam+vcf-calling");
        m.sampleId = QStringLiteral("NA12878");
        m.startedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 15, 0, 750), Qt::UTC);
        m.status = PipelineRunStatus::succeeded;
        m.inputs = {{QStringLiteral("bam"), QStringLiteral("bam"), root.writeFile(QStringLiteral("in/deep/x.bam"), "b"),
                     QStringLiteral("ab"), std::nullopt, 1},
                    {QStringLiteral("fastqR1"), QStringLiteral("fastq"), root.file(QStringLiteral("in/gone.fq")),
                     std::nullopt, QStringLiteral("current"), std::nullopt}};
        m.outputs = {{QStringLiteral("vcf"), QStringLiteral("vcf"), root.writeFile(QStringLiteral("out/x.vcf.gz"), "v"),
                      QStringLiteral("cd"), QStringLiteral("foreign"), 1},
                     {QStringLiteral("cram"), QStringLiteral("cram"), root.writeFile(QStringLiteral("out/x.cram"), "c"),
                      std::nullopt, QStringLiteral("stale"), std::nullopt},
                     {QStringLiteral("qc"), QStringLiteral("qc"), root.writeFile(QStringLiteral("out/qc.txt"), "q"),
                      std::nullopt, QStringLiteral("current"), std::nullopt}};
        m.tools = {{QStringLiteral("samtools"), QStringLiteral("samtools"), QStringLiteral("1.16"),
                    QStringLiteral("/usr/bin/samtools"), QStringLiteral("ee")},
                   {QStringLiteral("bwa"), QStringLiteral("bwa")}};
        m.references = {{QStringLiteral("grch38"), QStringLiteral("GRCh38"), QStringLiteral("p14"),
                         QStringLiteral("/ref/a.fa"), QStringLiteral("ff")}};
        m.parameters = {{QStringLiteral("outputDirectory"), QStringLiteral("/home/ann/out")},
                        {QStringLiteral("threads"), QStringLiteral("8")}};
        m.schemaVersion = PipelineRunManifest::currentSchemaVersion();
        m.finishedAt = m.startedAt.addSecs(60);
        return m;
    }
};

TEST_F(KXRunCodecTest, BuildsFromManifestWithFileNamesAndAvailability)
{
    const KXRunDocument document = KXRunCodec::from(manifest(), QStringLiteral("log"));
    EXPECT_EQ(document.schemaVersion, QStringLiteral("1.0"));
    ASSERT_EQ(document.artifacts.size(), 5);
    const QStringList names{QStringLiteral("x.bam"), QStringLiteral("gone.fq"), QStringLiteral("x.vcf.gz"),
                            QStringLiteral("x.cram"), QStringLiteral("qc.txt")};
    const QList<KXRunAvailability> availability{KXRunAvailability::available, KXRunAvailability::missing,
                                                KXRunAvailability::foreign, KXRunAvailability::stale,
                                                KXRunAvailability::available};
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(document.artifacts[i].relativePath, names[i]) << i;
        EXPECT_EQ(document.artifacts[i].availability, availability[i]) << i;
    }
    EXPECT_EQ(document.artifacts[0].id, QStringLiteral("bam"));
    EXPECT_EQ(document.artifacts[2].sha256, QStringLiteral("cd"));
    EXPECT_EQ(document.tools,
              (QList<KXRunTool>{{QStringLiteral("samtools"), QStringLiteral("1.16")},
                                {QStringLiteral("bwa"), std::nullopt}}));
    EXPECT_EQ(document.references,
              (QList<KXRunReference>{{QStringLiteral("grch38"), QStringLiteral("p14"), QStringLiteral("ff")}}));
    EXPECT_EQ(document.parameters, manifest().parameters);
    EXPECT_EQ(document.redactedLog, QStringLiteral("log"));
}

TEST_F(KXRunCodecTest, RoundTripGivesTheRedactedDocumentAndIsStable)
{
    const KXRunDocument document =
        KXRunCodec::from(manifest(), QStringLiteral("ann ran /home/ann/out/x.cram; annotation ok"));
    const QByteArray first = KXRunCodec::encode(document, ann);
    EXPECT_EQ(KXRunCodec::encode(document, ann), first);
    const KXRunDocument decoded = KXRunCodec::decode(first);
    KXRunDocument expected = KXRunCodec::redacted(document, ann);
    expected.startedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 15, 0), Qt::UTC); // whole seconds
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(decoded.redactedLog, QStringLiteral("<user> ran ~/out/x.cram; annotation ok"));
    EXPECT_EQ(decoded.parameters.value(QStringLiteral("outputDirectory")), QStringLiteral("~/out"));
    EXPECT_NE(decoded, document);
    EXPECT_TRUE(first.contains("\"2026-03-01T08:15:00Z\""));
    EXPECT_TRUE(first.contains("\"/usr") == false); // tool paths are not carried
}

TEST_F(KXRunCodecTest, EncodedFormLeavesAbsentKeysOutAndSortsKeys)
{
    const QByteArray bytes = KXRunCodec::encode(KXRunCodec::from(manifest(), QString()), ann);
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QJsonArray artifacts = object.value(QStringLiteral("artifacts")).toArray();
    EXPECT_FALSE(artifacts.at(1).toObject().contains(QStringLiteral("sha256")));
    EXPECT_TRUE(artifacts.at(0).toObject().contains(QStringLiteral("sha256")));
    EXPECT_EQ(object.value(QStringLiteral("tools")).toArray().at(1).toObject().keys(), QStringList{"id"});
    EXPECT_LT(bytes.indexOf("\"artifacts\""), bytes.indexOf("\"pipelineID\""));
    EXPECT_LT(bytes.indexOf("\"pipelineID\""), bytes.indexOf("\"startedAt\""));
}

TEST_F(KXRunCodecTest, ExportedBytesHoldNoHomePathAndNoLoginName)
{
    const QString home = root.home();
    const KXRunCodec::UserIdentity user{home, QStringLiteral("ann")};
    KXRunDocument document = KXRunCodec::from(manifest(), home + QStringLiteral("/x.log: ann wrote it"));
    document.sampleID = QStringLiteral("ann");
    document.parameters.insert(home + QStringLiteral("/key"), home);
    document.parameters.insert(QStringLiteral("user"), QStringLiteral("ann"));
    document.artifacts[0].relativePath = QStringLiteral("ann.bam");
    document.tools[0].version = QStringLiteral("1.16 (") + home + QStringLiteral("/bin)");
    const QByteArray bytes = KXRunCodec::encode(document, user);
    EXPECT_FALSE(bytes.contains(home.toUtf8())) << bytes.constData();
    EXPECT_FALSE(bytes.contains("\"ann")) << bytes.constData();
    EXPECT_FALSE(bytes.contains(" ann ")) << bytes.constData();
    const KXRunDocument decoded = KXRunCodec::decode(bytes);
    EXPECT_EQ(decoded.sampleID, QStringLiteral("<user>"));
    EXPECT_EQ(decoded.parameters.value(QStringLiteral("~/key")), QStringLiteral("~"));
}

struct DecodeCase {
    const char* name;
    const char* edit; // key to remove, or "key=json" to set
};

void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class KXRunDecodeFailure : public KXRunCodecTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(KXRunDecodeFailure, FailsWithTheDecodingError)
{
    QJsonObject object =
        QJsonDocument::fromJson(KXRunCodec::encode(KXRunCodec::from(manifest(), QString()), ann)).object();
    const QString edit = QString::fromUtf8(GetParam().edit);
    const qsizetype equals = edit.indexOf(u'=');
    if (equals < 0) {
        object.remove(edit);
    } else {
        const QJsonDocument value = QJsonDocument::fromJson("[" + edit.mid(equals + 1).toUtf8() + "]");
        object.insert(edit.left(equals), value.array().at(0));
    }
    EXPECT_THROW(KXRunCodec::decode(QJsonDocument(object).toJson()), JsonDecodeError);
}

INSTANTIATE_TEST_SUITE_P(Cases, KXRunDecodeFailure,
                         ::testing::Values(DecodeCase{"no log", "redactedLog"}, DecodeCase{"no run", "runID"},
                                           DecodeCase{"unknown status", "status=\"done\""},
                                           DecodeCase{"date with fraction", "startedAt=\"2026-03-01T08:15:00.5Z\""},
                                           DecodeCase{"date without zone", "startedAt=\"2026-03-01T08:15:00\""},
                                           DecodeCase{"unknown availability",
                                                      "artifacts=[{\"id\":\"a\",\"kind\":\"k\",\"relativePath\":\"r\","
                                                      "\"availability\":\"gone\"}]"},
                                           DecodeCase{"parameter not text", "parameters={\"a\":1}"},
                                           DecodeCase{"schema not text", "schemaVersion=1"}),
                         test::NamedCase{});

TEST_F(KXRunCodecTest, OtherSchemaVersionIsUnsupportedAndCarriesIt)
{
    QJsonObject object =
        QJsonDocument::fromJson(KXRunCodec::encode(KXRunCodec::from(manifest(), QString()), ann)).object();
    object.insert(QStringLiteral("schemaVersion"), QStringLiteral("2.0"));
    object.insert(QStringLiteral("futureKey"), 1);
    try {
        KXRunCodec::decode(QJsonDocument(object).toJson());
        FAIL() << "decoded";
    } catch (const KXRunCodecError& error) {
        EXPECT_EQ(error.code(), KXRunCodecError::Code::unsupportedSchema);
        EXPECT_EQ(error.schemaVersion(), QStringLiteral("2.0"));
    }
    EXPECT_THROW(KXRunCodec::decode("not json"), JsonDecodeError);
    EXPECT_THROW(KXRunCodec::decode("[]"), JsonDecodeError);
}

TEST_F(KXRunCodecTest, WriteCreatesFolderAndAFailedWriteKeepsTheOldFile)
{
    const KXRunDocument document = KXRunCodec::from(manifest(), QString());
    const QString path = root.file(QStringLiteral("lib/runs/a.kxrun"));
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    KXRunCodec::write(document, path, ann);
    EXPECT_EQ(KXRunCodec::read(path), KXRunCodec::decode(KXRunCodec::encode(document, ann)));

    KXRunDocument broken = document;
    broken.startedAt = QDateTime();
    const QByteArray before = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    EXPECT_THROW(KXRunCodec::write(broken, path, ann), JsonDecodeError);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);

    const QString blocked = root.writeFile(QStringLiteral("blocker"), "x") + QStringLiteral("/a.kxrun");
    EXPECT_THROW(KXRunCodec::write(document, blocked, ann), PosixError);
}

} // namespace
