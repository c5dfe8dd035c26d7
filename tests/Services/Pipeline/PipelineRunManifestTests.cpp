#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"

#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace veltor;

namespace {

QDateTime utc(const char* text)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    return date.toUTC();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

PipelineRunManifest fullManifest()
{
    PipelineRunManifest manifest;
    manifest.runId = QStringLiteral("8C1F1D6E-5F0B-4F7E-9D0A-2B7A1C3D4E5F");
    manifest.pipelineId = QStringLiteral("fastq-to-bam+vcf-calling");
    manifest.sampleId = QStringLiteral("S1");
    manifest.startedAt = utc("2026-03-01T08:15:07.123Z");
    manifest.status = PipelineRunStatus::succeeded;
    manifest.inputs = {{QStringLiteral("fastqR1"), QStringLiteral("fastq"),
                        QStringLiteral("/data/my reads/S1_R1.fq.gz"), QString(64, u'a'), std::nullopt,
                        quint64(5000000000)}};
    manifest.outputs = {{QStringLiteral("alignFASTQ"), QStringLiteral("bam"), QStringLiteral("/out/S1.bam"),
                         QString(64, u'b'), QStringLiteral("current"), quint64(42)}};
    manifest.tools = {{QStringLiteral("samtools"), QStringLiteral("samtools"), QStringLiteral("1.19"),
                       QStringLiteral("/usr/bin/samtools"), std::nullopt}};
    manifest.references = {{QStringLiteral("grch38"), QStringLiteral("GRCh38"), std::nullopt,
                            QStringLiteral("/refs/GRCh38.fa"), std::nullopt, QStringLiteral("UCSC"), std::nullopt}};
    manifest.parameters = {{QStringLiteral("outputDirectory"), QStringLiteral("/out")},
                           {QStringLiteral("enabledSteps"), QStringLiteral("alignFASTQ,callVariants")}};
    manifest.schemaVersion = PipelineRunManifest::currentSchemaVersion();
    manifest.finishedAt = utc("2026-03-01T09:00:00.999Z");
    return manifest;
}

// The manifest as it reads back: dates without their fractions of a second.
PipelineRunManifest withWholeSeconds(PipelineRunManifest manifest)
{
    const auto whole = [](const QDateTime& date) {
        return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
    };
    manifest.startedAt = whole(manifest.startedAt);
    if (manifest.finishedAt)
        manifest.finishedAt = whole(*manifest.finishedAt);
    return manifest;
}

} // namespace

TEST(PipelineRunManifest, EncodesSortedUnescapedWholeSecondUTCAndLeavesOutAbsentFields)
{
    PipelineRunManifest manifest = fullManifest();
    const QByteArray text = manifest.encode();

    EXPECT_TRUE(text.contains("\"startedAt\": \"2026-03-01T08:15:07Z\"")) << text.constData();
    EXPECT_TRUE(text.contains("\"finishedAt\": \"2026-03-01T09:00:00Z\""));
    EXPECT_TRUE(text.contains("\"url\": \"file:///data/my%20reads/S1_R1.fq.gz\""));
    EXPECT_TRUE(text.contains("\"byteSize\": 5000000000"));
    EXPECT_FALSE(text.contains("\\/"));
    EXPECT_FALSE(text.contains("null"));
    EXPECT_TRUE(text.contains("\n    \"inputs\": [")); // indented

    // Keys of every object in ascending order, at the top level and inside.
    const QList<QByteArray> topLevel{"finishedAt",    "inputs",     "outputs", "parameters",
                                     "pipelineId",    "references", "runId",   "sampleId",
                                     "schemaVersion", "startedAt",  "status",  "tools"};
    qsizetype previous = -1;
    for (const QByteArray& key : topLevel) {
        const qsizetype at = text.indexOf("\n    \"" + key + "\":");
        ASSERT_GE(at, 0) << key.constData();
        EXPECT_GT(at, previous) << key.constData();
        previous = at;
    }
    const QByteArray outputs = text.mid(text.indexOf("\"outputs\""));
    EXPECT_LT(outputs.indexOf("\"byteSize\""), outputs.indexOf("\"freshness\""));
    EXPECT_LT(outputs.indexOf("\"freshness\""), outputs.indexOf("\"kind\""));

    // Optional members that hold nothing are not written at all.
    manifest.finishedAt.reset();
    manifest.schemaVersion.reset();
    manifest.inputs.first().sha256.reset();
    manifest.inputs.first().byteSize.reset();
    manifest.tools.first().version.reset();
    const QJsonObject object = QJsonDocument::fromJson(manifest.encode()).object();
    EXPECT_FALSE(object.contains(QStringLiteral("finishedAt")));
    EXPECT_FALSE(object.contains(QStringLiteral("schemaVersion")));
    const QJsonObject input = object.value(QStringLiteral("inputs")).toArray().first().toObject();
    EXPECT_EQ(input.keys(), (QStringList{"id", "kind", "url"}));
    const QJsonObject tool = object.value(QStringLiteral("tools")).toArray().first().toObject();
    EXPECT_EQ(tool.keys(), (QStringList{"executablePath", "id", "name"}));
    const QJsonObject reference = object.value(QStringLiteral("references")).toArray().first().toObject();
    EXPECT_EQ(reference.keys(), (QStringList{"id", "name", "path", "source"}));
}

TEST(PipelineRunManifest, RoundTripKeepsEverythingButFractionsOfASecond)
{
    const PipelineRunManifest manifest = fullManifest();
    EXPECT_EQ(PipelineRunManifest::decode(manifest.encode()), withWholeSeconds(manifest));

    PipelineRunManifest running = fullManifest();
    running.status = PipelineRunStatus::running;
    running.finishedAt.reset();
    running.outputs.clear();
    running.parameters.clear();
    EXPECT_EQ(PipelineRunManifest::decode(running.encode()), withWholeSeconds(running));
}

TEST(PipelineRunManifest, ReadsEarlierMinimalFilesAndUnknownKeys)
{
    // The shape earlier builds wrote: no schema version, plain paths allowed,
    // a numeric time-zone offset, and keys this reader does not know.
    const QByteArray earlier = R"({
        "runId": "R1", "pipelineId": "workflow", "sampleId": "S",
        "startedAt": "2026-01-02T03:04:05+02:00", "status": "running",
        "inputs": [{"id": "in.bam", "kind": "input", "url": "/data/in.bam", "sha256": null}],
        "outputs": [], "tools": [], "references": [], "parameters": {},
        "comment": "ignored", "finishedAt": null
    })";
    const PipelineRunManifest manifest = PipelineRunManifest::decode(earlier);
    EXPECT_EQ(manifest.status, PipelineRunStatus::running);
    EXPECT_EQ(manifest.startedAt, utc("2026-01-02T01:04:05Z"));
    EXPECT_FALSE(manifest.schemaVersion.has_value());
    EXPECT_FALSE(manifest.finishedAt.has_value());
    ASSERT_EQ(manifest.inputs.size(), 1);
    EXPECT_EQ(manifest.inputs.first().path, QStringLiteral("/data/in.bam"));
    EXPECT_FALSE(manifest.inputs.first().sha256.has_value());
}

TEST(PipelineRunManifest, RefusesDocumentsOutsideTheFormat)
{
    const QJsonObject valid = fullManifest().toJson();
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> change;
    };
    const Case cases[] = {
        {"missing required key", [](QJsonObject& o) { o.remove(QStringLiteral("tools")); }},
        {"status outside the table", [](QJsonObject& o) { o.insert(QStringLiteral("status"), "done"); }},
        {"fraction of a second",
         [](QJsonObject& o) { o.insert(QStringLiteral("startedAt"), "2026-03-01T08:15:07.5Z"); }},
        {"date without zone", [](QJsonObject& o) { o.insert(QStringLiteral("startedAt"), "2026-03-01T08:15:07"); }},
        {"date only", [](QJsonObject& o) { o.insert(QStringLiteral("finishedAt"), "2026-03-01"); }},
        {"impossible date", [](QJsonObject& o) { o.insert(QStringLiteral("startedAt"), "2026-02-30T08:15:07Z"); }},
        {"required key null", [](QJsonObject& o) { o.insert(QStringLiteral("runId"), QJsonValue::Null); }},
        {"parameter not text",
         [](QJsonObject& o) {
             o.insert(QStringLiteral("parameters"), QJsonObject{{"a", 1}});
         }},
        {"optional of the wrong type", [](QJsonObject& o) { o.insert(QStringLiteral("schemaVersion"), 2); }},
        {"url not a file",
         [](QJsonObject& o) {
             QJsonArray inputs = o.value(QStringLiteral("inputs")).toArray();
             QJsonObject input = inputs.first().toObject();
             input.insert(QStringLiteral("url"), "relative/in.bam");
             inputs.replace(0, input);
             o.insert(QStringLiteral("inputs"), inputs);
         }},
    };
    for (const Case& c : cases) {
        QJsonObject changed = valid;
        c.change(changed);
        EXPECT_THROW(PipelineRunManifest::decode(QJsonDocument(changed).toJson()), JsonDecodeError) << c.what;
    }
    EXPECT_THROW(PipelineRunManifest::decode("[]"), JsonDecodeError);
    EXPECT_THROW(PipelineRunManifest::decode("{\"runId\":"), JsonDecodeError);
}

TEST(PipelineRunManifestWriter, CreatesTheFolderAndReadsBack)
{
    test::TestRoot root;
    const QString path = root.file(QStringLiteral("out/nested/S1_pipeline-run-manifest.json"));
    const PipelineRunManifest manifest = fullManifest();
    PipelineRunManifestWriter::write(manifest, path);
    EXPECT_EQ(readAll(path), manifest.encode());
    EXPECT_EQ(PipelineRunManifestWriter::read(path), withWholeSeconds(manifest));

    EXPECT_FALSE(PipelineRunManifestWriter::read(root.file(QStringLiteral("missing.json"))).has_value());
    writeAll(root.file(QStringLiteral("broken.json")), "{\"runId\": 1}");
    EXPECT_FALSE(PipelineRunManifestWriter::read(root.file(QStringLiteral("broken.json"))).has_value());
}

TEST(PipelineRunManifestWriter, AFailedWriteLeavesTheEarlierFileAndNoPartialFile)
{
    test::TestRoot root;
    const QString folder = root.file(QStringLiteral("out"));
    const QString path = folder + QStringLiteral("/S1_pipeline-run-manifest.json");
    PipelineRunManifest manifest = fullManifest();
    PipelineRunManifestWriter::write(manifest, path);
    const QByteArray before = readAll(path);

    // A date that cannot be written fails before anything is touched.
    PipelineRunManifest unwritable = manifest;
    unwritable.startedAt = QDateTime();
    EXPECT_THROW(PipelineRunManifestWriter::write(unwritable, path), JsonDecodeError);
    EXPECT_EQ(readAll(path), before);

    // A folder in the target's place: the replacement fails and the temporary
    // file is gone again.
    const QString occupied = folder + QStringLiteral("/occupied.json");
    ASSERT_TRUE(QDir().mkpath(occupied));
    EXPECT_THROW(PipelineRunManifestWriter::write(manifest, occupied), PosixError);
    EXPECT_TRUE(QFileInfo(occupied).isDir());

    // A file where the parent folder should be.
    writeAll(root.file(QStringLiteral("plain")), "x");
    EXPECT_THROW(PipelineRunManifestWriter::write(manifest, root.file(QStringLiteral("plain/S1.json"))), PosixError);

    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"S1_pipeline-run-manifest.json", "occupied.json"}));
}
