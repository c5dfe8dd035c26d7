#include "Services/Diagnostics/DiagnosticBundleExporter.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Diagnostics/DiagnosticTestSupport.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Process/ProcessDiagnosticLogger.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/VeltorRuntime.h"

#include "support/SpecialFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace veltor {
namespace {

using Input = DiagnosticBundleExporter::Input;

// A folder inside the test run's root, where the runtime allows writes.
class BundleFixture : public ::testing::Test {
protected:
    BundleFixture() : m_dir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/bundle-XXXXXX")) {}

    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    QString write(const QString& relative, const QByteArray& contents) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents);
        return file;
    }

    static QByteArray read(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Exports into "<dir>/bundle" and returns the manifest.
    QJsonObject exportBundle(const QList<Input>& inputs, const QStringList& flushErrors = {})
    {
        const QString bundle = DiagnosticBundleExporter::exportTo(path(QStringLiteral("bundle")), inputs, flushErrors);
        EXPECT_EQ(bundle, path(QStringLiteral("bundle")));
        return QJsonDocument::fromJson(read(bundle + QStringLiteral("/manifest.json"))).object();
    }

    QStringList stagingLeftovers() const
    {
        return QDir(m_dir.path()).entryList({QStringLiteral(".diagnostics-*")}, QDir::AllEntries | QDir::Hidden);
    }

    static QStringList errorsOf(const QJsonObject& manifest)
    {
        QStringList errors;
        for (const QJsonValue& value : manifest.value(QStringLiteral("errors")).toArray())
            errors.append(value.toString());
        return errors;
    }

    QTemporaryDir m_dir;
};

TEST_F(BundleFixture, AnExistingDestinationFailsBeforeAnythingIsCreated)
{
    QDir().mkpath(path(QStringLiteral("bundle")));
    const QString session = write(QStringLiteral("logs/veltor_x.log"), "[1:2] a\n");
    try {
        DiagnosticBundleExporter::exportTo(path(QStringLiteral("bundle")), {{QStringLiteral("session"), session}}, {});
        FAIL() << "expected an error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileWriteFileExists);
    }
    EXPECT_TRUE(QDir(path(QStringLiteral("bundle"))).isEmpty());
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

TEST_F(BundleFixture, SessionSegmentsAreCopiedOldestFirstAsClassifiedLines)
{
    const QString live = write(QStringLiteral("logs/x.log"), "[10:00:03.000] live text NA12878\n");
    write(QStringLiteral("logs/x.log.1"), "[10:00:01.000] first /home/anna\nno stamp here\n");
    write(QStringLiteral("logs/x.log.2"), "[10:00:02.000] \xE2\x9D\x8C failed\n[Fehler] also\n\n");
    write(QStringLiteral("logs/x.log.backup"), "ignored\n");
    write(QStringLiteral("logs/x.log."), "ignored\n");

    const QJsonObject manifest =
        exportBundle({{QStringLiteral("session"), live}}, {QStringLiteral("session: write failure before snapshot")});
    const QString bundle = path(QStringLiteral("bundle"));
    EXPECT_EQ(QDir(bundle).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("manifest.json"), QStringLiteral("session-0.log"),
                           QStringLiteral("session-1.log"), QStringLiteral("session-2.log")}));
    EXPECT_EQ(read(bundle + QStringLiteral("/session-0.log")),
              "[10:00:01.000] entry [message omitted]\n[unknown] entry [message omitted]\n");
    EXPECT_EQ(read(bundle + QStringLiteral("/session-1.log")),
              "[10:00:02.000] error [message omitted]\n[unknown] error [message omitted]\n[unknown] entry [message "
              "omitted]\n");
    EXPECT_EQ(read(bundle + QStringLiteral("/session-2.log")), "[10:00:03.000] entry [message omitted]\n");

    const QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].toObject(),
              (QJsonObject{{QStringLiteral("path"), QStringLiteral("session-0.log")},
                           {QStringLiteral("role"), QStringLiteral("session")},
                           {QStringLiteral("sourceBytes"), 46},
                           {QStringLiteral("records"), 2},
                           {QStringLiteral("omittedRecords"), 0},
                           {QStringLiteral("complete"), true}}));
    EXPECT_EQ(errorsOf(manifest), QStringList{QStringLiteral("session: write failure before snapshot")});
    EXPECT_FALSE(manifest.value(QStringLiteral("complete")).toBool()) << "a flush error makes it incomplete";
    EXPECT_EQ(manifest.value(QStringLiteral("schemaVersion")).toInteger(), 1);
    EXPECT_EQ(manifest.value(QStringLiteral("snapshotState")).toString(), QStringLiteral("activeSession"));
    static const QRegularExpression iso(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    EXPECT_TRUE(iso.match(manifest.value(QStringLiteral("startedAt")).toString()).hasMatch());
    EXPECT_TRUE(iso.match(manifest.value(QStringLiteral("finishedAt")).toString()).hasMatch());
    EXPECT_EQ(manifest.value(QStringLiteral("appBuild")).toString(), QStringLiteral("unknown"));
    EXPECT_FALSE(manifest.value(QStringLiteral("osVersion")).toString().isEmpty());
    EXPECT_EQ(manifest.value(QStringLiteral("omission")).toArray().size(), 3);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(bundle).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(bundle + QStringLiteral("/session-0.log")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

TEST_F(BundleFixture, FortySegmentsKeepTheNewestThirtyTwo)
{
    const QString live = write(QStringLiteral("logs/p.jsonl"),
                               R"({"event":"live"})"
                               "\n");
    for (int n = 1; n <= 40; ++n)
        write(QStringLiteral("logs/p.jsonl.%1").arg(n),
              QStringLiteral(R"({"event":"segment%1"})").arg(n).toUtf8() + '\n');
    const QJsonObject manifest = exportBundle({{QStringLiteral("process"), live}});
    EXPECT_EQ(errorsOf(manifest), QStringList{QStringLiteral("process: older segments omitted (32 segment limit)")});
    EXPECT_EQ(manifest.value(QStringLiteral("files")).toArray().size(), 32);
    EXPECT_EQ(read(path(QStringLiteral("bundle/process-0.jsonl"))),
              R"({"event":"segment10"})"
              "\n");
    EXPECT_EQ(read(path(QStringLiteral("bundle/process-30.jsonl"))),
              R"({"event":"segment40"})"
              "\n");
    EXPECT_EQ(read(path(QStringLiteral("bundle/process-31.jsonl"))),
              R"({"event":"live"})"
              "\n");
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("bundle/process-32.jsonl"))));
}

TEST_F(BundleFixture, MissingSourcesAndLinkedPathsAreRecordedAndTheExportGoesOn)
{
    QDir().mkpath(path(QStringLiteral("empty")));
    QDir().mkpath(path(QStringLiteral("real")));
    const QString target = write(QStringLiteral("real/r.jsonl"),
                                 R"({"event":"x"})"
                                 "\n");
    QFile::link(path(QStringLiteral("real")), path(QStringLiteral("linked")));
    QFile::link(target, path(QStringLiteral("real/l.jsonl")));

    const QJsonObject manifest = exportBundle({
        {QStringLiteral("runtime"), path(QStringLiteral("empty/veltor_process_runtime_X.jsonl"))},
        {QStringLiteral("process"), path(QStringLiteral("gone/p.jsonl"))},
        {QStringLiteral("process"), path(QStringLiteral("linked/r.jsonl"))},
        {QStringLiteral("runtime"), path(QStringLiteral("real/l.jsonl"))},
    });
    EXPECT_EQ(
        errorsOf(manifest),
        (QStringList{QStringLiteral("runtime: source unavailable"), QStringLiteral("process: source listing failed"),
                     QStringLiteral("process: source listing failed"),
                     QStringLiteral("runtime segment 0: snapshot failed")}));
    EXPECT_TRUE(manifest.value(QStringLiteral("files")).toArray().isEmpty());
    EXPECT_FALSE(manifest.value(QStringLiteral("complete")).toBool());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("bundle/runtime-0.jsonl")))) << "the partial copy is removed";
}

TEST_F(BundleFixture, AFifoAmongTheSourcesIsRecordedWithoutWaitingForAWriter)
{
    QDir().mkpath(path(QStringLiteral("real")));
    const QString fifo = path(QStringLiteral("real/f.jsonl"));
    ASSERT_TRUE(test::plantSpecialFile(test::SpecialKind::fifo, fifo));
    QJsonObject manifest;
    test::runWithWatchdog("bundle source", {fifo}, [&] {
        manifest = exportBundle({{QStringLiteral("runtime"), fifo}});
    });
    EXPECT_EQ(errorsOf(manifest), QStringList{QStringLiteral("runtime segment 0: snapshot failed")});
    EXPECT_FALSE(manifest.value(QStringLiteral("complete")).toBool());
}

TEST_F(BundleFixture, ALinkedDestinationFolderOrAnUnknownRoleFailsTheWholeExport)
{
    QDir().mkpath(path(QStringLiteral("real")));
    QFile::link(path(QStringLiteral("real")), path(QStringLiteral("linked")));
    const QString source = write(QStringLiteral("logs/p.jsonl"), "{}\n");
    try {
        DiagnosticBundleExporter::exportTo(path(QStringLiteral("linked/bundle")), {{QStringLiteral("process"), source}},
                                           {});
        FAIL() << "expected an error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileReadNoPermission);
    }
    EXPECT_TRUE(QDir(path(QStringLiteral("real"))).isEmpty());

    try {
        DiagnosticBundleExporter::exportTo(path(QStringLiteral("bundle")),
                                           {{QStringLiteral("process"), source}, {QStringLiteral("secrets"), source}},
                                           {});
        FAIL() << "expected an error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileReadInvalidFileName);
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bundle"))));
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

TEST(DiagnosticBundleSanitizer, KeepsOnlyAllowListedKeysWithTheRightShape)
{
    const struct {
        const char* name;
        QJsonObject record;
        QJsonObject expected;
    } cases[] = {
        {"numbers, Booleans and number-like texts",
         {{"exitCode", 1}, {"acceptedExit", false}, {"durationSeconds", "12.5"}, {"cpuPercent", "-3"}, {"pid", "true"}},
         {{"exitCode", 1},
          {"acceptedExit", false},
          {"durationSeconds", "12.5"},
          {"cpuPercent", "-3"},
          {"pid", "true"}}},
        {"number-like texts only", {{"durationSeconds", "12,5"}, {"exitCode", "1e3"}, {"index", ".5"}}, {}},
        {"timestamp number or cut text",
         {{"timestamp", QStringLiteral("2024-05-01T12:00:00Z") + QString(30, u'x')}},
         {{"timestamp", QStringLiteral("2024-05-01T12:00:00Z") + QString(20, u'x')}}},
        {"a number-like timestamp text stays whole",
         {{"timestamp", QString(50, u'2')}},
         {{"timestamp", QString(50, u'2')}}},
        {"tokens",
         {{"event", "process.started"}, {"executable", "samtools"}, {"signal", "SIGTERM"}},
         {{"event", "process.started"}, {"executable", "samtools"}, {"signal", "SIGTERM"}}},
        {"tokens with blanks, slashes, over 128 or not text",
         {{"reason", "user requested"}, {"executable", "/usr/bin/x"}, {"type", QString(129, u'a')}, {"status", 3}},
         {}},
        {"a 128-character token", {{"type", QString(128, u'a')}}, {{"type", QString(128, u'a')}}},
        {"free text and paths are dropped",
         {{"command", "samtools (3 Argumente redigiert)"},
          {"outputFiles", QJsonObject{{"stdout", "/x"}}},
          {"message", "hello"},
          {"workingDirectory", "<lokal>"},
          {"launchError", "PosixError"}},
         {}},
        {"nested objects are cleaned, other values there dropped",
         {{"fields",
           QJsonObject{
               {"type", "alignFASTQ"}, {"note", "NA12878"}, {"context", QJsonObject{{"runID", "R"}, {"x", "y"}}}}},
          {"context", "not an object"},
          {"metrics", QJsonArray{1}}},
         {{"fields", QJsonObject{{"type", "alignFASTQ"}, {"context", QJsonObject{{"runID", "R"}}}}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiagnosticBundleExporter::sanitized(c.record), c.expected) << c.name;
}

TEST_F(BundleFixture, BadLinesAreOmittedAndMarkTheSegmentIncomplete)
{
    const QByteArray longLine(2 * 1024 * 1024, 'a');
    const QString runtime =
        write(QStringLiteral("r/runtime.jsonl"),
              "[1,2]\n\n" + longLine
                  + "\n"
                    R"({"event":"step.started","fields":{"type":"alignFASTQ","note":"free text"},)"
                    R"("timestamp":"2024-05-01T12:00:00Z and a tail to be cut off","sessionID":"S"})"
                    "\n{\"event\":\"unterminated\"}");
    const QString session =
        write(QStringLiteral("s/session.log"), QByteArray(1'048'576, 'x') + "\n" + QByteArray(1'048'577, 'y') + "\n");
    const QJsonObject manifest =
        exportBundle({{QStringLiteral("runtime"), runtime}, {QStringLiteral("session"), session}});

    EXPECT_EQ(
        read(path(QStringLiteral("bundle/runtime-0.jsonl"))),
        R"({"event":"step.started","fields":{"type":"alignFASTQ"},"sessionID":"S","timestamp":"2024-05-01T12:00:00Z and a tail to be cu"})"
        "\n");
    const QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 2);
    const QJsonObject runtimeEntry = files[0].toObject();
    EXPECT_EQ(runtimeEntry.value(QStringLiteral("records")).toInteger(), 1);
    EXPECT_EQ(runtimeEntry.value(QStringLiteral("omittedRecords")).toInteger(), 4)
        << "a list, an empty line, an over-long line and the unterminated last line";
    EXPECT_FALSE(runtimeEntry.value(QStringLiteral("complete")).toBool());

    EXPECT_EQ(read(path(QStringLiteral("bundle/session-0.log"))), "[unknown] entry [message omitted]\n")
        << "a line of exactly 1 MiB is copied, one byte more is not";
    EXPECT_EQ(files[1].toObject().value(QStringLiteral("omittedRecords")).toInteger(), 1);
    EXPECT_TRUE(errorsOf(manifest).isEmpty());
    EXPECT_FALSE(manifest.value(QStringLiteral("complete")).toBool());
}

TEST_F(BundleFixture, OnlyTheFirst128MebibytesOfASourceAreRead)
{
    const QString source = path(QStringLiteral("p/big.jsonl"));
    QDir().mkpath(path(QStringLiteral("p")));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"event":"first"})"
                   "\n");
        // The rest is sparse: one long run of zero bytes up to the limit,
        // ended by a line feed just before it, then a line past it.
        ASSERT_TRUE(file.seek(DiagnosticBundleExporter::maximumSegmentBytes - 1));
        file.write("\n"
                   R"({"event":"past the limit"})"
                   "\n");
    }
    const qint64 size = QFileInfo(source).size();
    const QJsonObject manifest = exportBundle({{QStringLiteral("process"), source}});
    const QJsonObject entry = manifest.value(QStringLiteral("files")).toArray().at(0).toObject();
    EXPECT_EQ(entry.value(QStringLiteral("sourceBytes")).toInteger(), size);
    EXPECT_EQ(entry.value(QStringLiteral("records")).toInteger(), 1);
    EXPECT_EQ(entry.value(QStringLiteral("omittedRecords")).toInteger(), 1) << "the over-long run of zeros";
    EXPECT_FALSE(entry.value(QStringLiteral("complete")).toBool());
    EXPECT_EQ(read(path(QStringLiteral("bundle/process-0.jsonl"))),
              R"({"event":"first"})"
              "\n");
}

// The whole path: real records with arguments, folders, output and secrets in
// them go into the process's own logs; the bundle holds none of it and only
// allow-listed keys.
TEST_F(BundleFixture, ABundleOfTheProcessLogsHoldsOnlyAllowListedKeys)
{
    const QStringList secrets{QStringLiteral("hunter2"), QStringLiteral("NA12878"), QStringLiteral("/home/anna"),
                              QStringLiteral("rs429358"), QStringLiteral("Bearer")};
    const QStringList arguments{QStringLiteral("/usr/bin/bcftools"), QStringLiteral("view"),
                                QStringLiteral("--password=hunter2"), QStringLiteral("/home/anna/NA12878.vcf.gz")};
    const QUuid id = QUuid::createUuid();
    ProcessRunner::Result run(QStringLiteral("rs429358 CT"), QStringLiteral("Bearer abc"), 1, false, false);
    run.outputFiles = {{QStringLiteral("stdout"), QStringLiteral("/home/anna/archive.stdout.log")}};
    run.outputCaptureError = QStringLiteral("could not write /home/anna/x");
    const QDateTime start = QDateTime::currentDateTimeUtc();
    ProcessDiagnosticLogger::record(
        ProcessDiagnosticRecord::started(arguments, QStringLiteral("/home/anna"), start, id));
    ProcessDiagnosticLogger::record(ProcessDiagnosticRecord::finished(
        arguments, QStringLiteral("/home/anna"), start, start.addSecs(1), run, {0}, {}, std::nullopt, false, id));
    RuntimeDiagnostics::record(QStringLiteral("step.finished"),
                               DiagnosticCorrelation{QStringLiteral("RUN-1"), QStringLiteral("STEP-1"), std::nullopt},
                               {{QStringLiteral("type"), QStringLiteral("alignFASTQ")},
                                {QStringLiteral("outcome"), QStringLiteral("failed")},
                                {QStringLiteral("sample"), QStringLiteral("NA12878")},
                                {QStringLiteral("path"), QStringLiteral("/home/anna/x.bam")},
                                {QStringLiteral("durationSeconds"), QStringLiteral("12.5")}});
    const QString session = write(QStringLiteral("session/veltor_session.log"),
                                  "[09:15:00.000] ▶ bcftools view --password=hunter2 /home/anna/NA12878.vcf.gz\n");

    const QStringList flushErrors = DiagnosticBundleExporter::flushDiagnosticLogs();
    EXPECT_TRUE(flushErrors.isEmpty()) << flushErrors.join(u'\n').toStdString();
    const QString name = DiagnosticBundleExporter::newBundleName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Veltor-Diagnostics-")));
    const QString bundle =
        DiagnosticBundleExporter::exportTo(path(name), DiagnosticBundleExporter::standardInputs(session), flushErrors);
    const QJsonObject manifest = QJsonDocument::fromJson(read(bundle + QStringLiteral("/manifest.json"))).object();
    EXPECT_TRUE(manifest.value(QStringLiteral("complete")).toBool())
        << read(bundle + QStringLiteral("/manifest.json")).toStdString();

    const QSet<QString> allowed{
        // numeric
        "schemaVersion", "sequence", "timestamp", "durationMilliseconds", "durationSeconds", "exitCode", "acceptedExit",
        "wasCancelled", "outputTruncated", "cpuPercent", "residentBytes", "availableMemoryBytes", "freeDiskBytes",
        "processCount", "elapsedMilliseconds", "uptimeSeconds", "monotonicElapsedMilliseconds", "pid", "argumentCount",
        "diskReadBytes", "diskWriteBytes", "workingVolumeAvailableBytes", "thermalState", "resourceSampleErrorCode",
        "errorCode", "archiveCount", "outputCaptureComplete", "cancellationRequested", "terminatedBySignal", "index",
        "total", "step", "totalSteps", "parentPID", "supervisorPID", "maximumDescendants",
        // tokens
        "event", "runID", "stepID", "attemptID", "processID", "sessionID", "phase", "status", "outcome", "signal",
        "category", "severity", "level", "executable", "errorDomain", "sampleScope", "memoryPressure", "presetID",
        "journalRunID", "publicationID", "type", "reason", "operation", "section", "errorType", "pidRole",
        "sampledExecutable",
        // nested
        "context", "resources", "metrics", "fields"};
    std::function<void(const QJsonObject&)> checkKeys = [&](const QJsonObject& object) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            EXPECT_TRUE(allowed.contains(it.key())) << it.key().toStdString();
            if (it.value().isObject())
                checkKeys(it.value().toObject());
        }
    };
    int copies = 0;
    bool sawOurRun = false;
    QDirIterator files(bundle, QDir::Files);
    while (files.hasNext()) {
        const QString file = files.next();
        const QByteArray contents = read(file);
        for (const QString& secret : secrets)
            EXPECT_FALSE(contents.contains(secret.toUtf8())) << secret.toStdString() << " in " << file.toStdString();
        if (file.endsWith(QStringLiteral(".jsonl"))) {
            ++copies;
            const auto lines = test::readJsonLines(file);
            EXPECT_EQ(lines.invalid, 0);
            for (const QJsonObject& object : lines.objects) {
                checkKeys(object);
                sawOurRun = sawOurRun || object.value(QStringLiteral("processID")).toString() == json::uuidText(id);
            }
        }
    }
    EXPECT_GE(copies, 2) << "the process log and the runtime log";
    EXPECT_TRUE(sawOurRun);
    EXPECT_EQ(read(bundle + QStringLiteral("/session-0.log")), "[09:15:00.000] entry [message omitted]\n");
}

} // namespace
} // namespace veltor
