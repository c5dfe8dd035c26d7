#include "Services/Process/ProcessDiagnosticRecord.h"

#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Process/ProcessDiagnosticLogger.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace veltor {
namespace {

const QUuid runID = QUuid(QStringLiteral("12345678-9abc-def0-1234-56789abcdef0"));

QDateTime at(double referenceSeconds)
{
    return json::fromReferenceSeconds(referenceSeconds);
}

ProcessRunner::Result result(qint32 exitCode, bool signal = false)
{
    return ProcessRunner::Result(QString(), QString(), exitCode, signal, false);
}

TEST(ProcessDiagnosticRecord, RedactedCommandKeepsOnlyTheToolNameAndCount)
{
    const struct {
        QStringList arguments;
        QString expected;
    } cases[] = {
        {{}, QStringLiteral("<leer>")},
        {{QStringLiteral("/usr/bin/samtools")}, QStringLiteral("samtools (0 Argumente redigiert)")},
        {{QStringLiteral("/opt/conda/bin/bwa"), QStringLiteral("mem"), QStringLiteral("-t"), QStringLiteral("8")},
         QStringLiteral("bwa (3 Argumente redigiert)")},
        {{QStringLiteral("bcftools"), QStringLiteral("view")}, QStringLiteral("bcftools (1 Argumente redigiert)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessDiagnosticRecord::redactedCommand(c.arguments), c.expected)
            << c.arguments.join(u' ').toStdString();
}

TEST(ProcessDiagnosticRecord, JsonLineHasSortedKeysEscapedSlashesAndNoAbsentFields)
{
    ProcessRunner::Result finished = result(0);
    finished.outputFiles.insert(QStringLiteral("stdout"), QStringLiteral("/logs/a.stdout.log"));
    const auto record = ProcessDiagnosticRecord::finished(
        {QStringLiteral("/usr/bin/samtools"), QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("x.bam")},
        QStringLiteral("/home/someone"), at(10), at(10.25), finished, {0}, {}, std::nullopt, false, runID);
    EXPECT_EQ(record.jsonLine(),
              QByteArray(R"j({"acceptedExit":true,"command":"samtools (3 Argumente redigiert)",)j"
                         R"j("durationMilliseconds":250,"event":"finished","exitCode":0,)j"
                         R"j("outputFiles":{"stdout":"\/logs\/a.stdout.log"},"outputTruncated":false,)j"
                         R"j("processID":"12345678-9ABC-DEF0-1234-56789ABCDEF0","schemaVersion":1,)j"
                         R"j("timestamp":10.25,"wasCancelled":false,"workingDirectory":"<lokal>"})j"));

    const auto started = ProcessDiagnosticRecord::started({QStringLiteral("/usr/bin/samtools")}, QString(), at(3));
    EXPECT_EQ(started.jsonLine(),
              QByteArray(R"j({"command":"samtools (0 Argumente redigiert)","event":"started",)j"
                         R"j("outputTruncated":false,"schemaVersion":1,"timestamp":3,)j"
                         R"j("workingDirectory":"<lokal>"})j"));
}

TEST(ProcessDiagnosticRecord, FinishedWithoutArchiveFilesHasNoOutputFilesKey)
{
    const auto record =
        ProcessDiagnosticRecord::finished({QStringLiteral("/bin/true")}, QString(), at(0), at(1), result(0));
    const QJsonObject object = QJsonDocument::fromJson(record.jsonLine()).object();
    EXPECT_FALSE(object.contains(QStringLiteral("outputFiles")));
    EXPECT_FALSE(object.contains(QStringLiteral("stdoutTail")));
    EXPECT_FALSE(object.contains(QStringLiteral("launchError")));
    EXPECT_FALSE(object.contains(QStringLiteral("processID")));
}

TEST(ProcessDiagnosticRecord, LaunchFailureKeepsOnlyTheErrorTypeName)
{
    const auto record = ProcessDiagnosticRecord::launchFailed(
        {QStringLiteral("/opt/tools/missing-tool"), QStringLiteral("secret-argument")}, QStringLiteral("/home/a"),
        at(5), at(4), PosixError(ENOENT, QStringLiteral("/home/a/private/sample.bam")), runID);
    EXPECT_EQ(record.launchError, QStringLiteral("PosixError"));
    EXPECT_EQ(record.durationMilliseconds, 0) << "a failure time before the start counts as 0";
    EXPECT_FALSE(record.exitCode);
    EXPECT_FALSE(record.acceptedExit);
    EXPECT_FALSE(record.jsonLine().contains("sample.bam"));
    EXPECT_EQ(ProcessDiagnosticRecord::launchFailed({}, {}, at(0), at(0), std::exception_ptr()).launchError,
              QStringLiteral("unknown"));
}

TEST(ProcessDiagnosticRecord, AcceptanceFollowsMarkersPatternSignalAndCodes)
{
    ProcessRunner::Result withOutput(QStringLiteral("Version: 1.17"), QStringLiteral("All Done"), 0, false, false);
    ProcessRunner::Result cancelled = withOutput;
    cancelled.wasCancelled = true;
    const ProcessRunner::Result aborted = result(SIGABRT, true);
    const ProcessRunner::Result killed = result(SIGKILL, true);
    const struct {
        const char* name;
        ProcessRunner::Result result;
        QSet<qint32> codes;
        QStringList markers;
        std::optional<QString> pattern;
        bool acceptsAbort;
        bool accepted;
    } cases[] = {
        {"plain success", withOutput, {0}, {}, std::nullopt, false, true},
        {"markers ignore case",
         withOutput,
         {0},
         {QStringLiteral("version:"), QStringLiteral("ALL DONE")},
         std::nullopt,
         false,
         true},
        {"missing marker",
         withOutput,
         {0},
         {QStringLiteral("version"), QStringLiteral("error")},
         std::nullopt,
         false,
         false},
        {"pattern matches", withOutput, {0}, {}, QStringLiteral("Version: [0-9.]+"), false, true},
        {"pattern is case-sensitive", withOutput, {0}, {}, QStringLiteral("version"), false, false},
        {"invalid pattern matches nothing", withOutput, {0}, {}, QStringLiteral("("), false, false},
        {"cancelled", cancelled, {0}, {}, std::nullopt, false, false},
        {"exit code not accepted", result(1), {0}, {}, std::nullopt, false, false},
        {"exit code accepted", result(1), {0, 1}, {}, std::nullopt, false, true},
        {"abort without the option", aborted, {0, SIGABRT}, {}, std::nullopt, false, false},
        {"abort without its code", aborted, {0}, {}, std::nullopt, true, false},
        {"abort accepted", aborted, {0, SIGABRT}, {}, std::nullopt, true, true},
        {"other signal never", killed, {0, SIGKILL}, {}, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessDiagnosticRecord::acceptedExitFor(c.result, c.codes, c.markers, c.pattern, c.acceptsAbort),
                  c.accepted)
            << c.name;
    }
}

TEST(ProcessDiagnosticRecord, LifecycleMessagesFollowTheRowsInOrder)
{
    const QStringList tool{QStringLiteral("/usr/bin/samtools"), QStringLiteral("index")};
    ProcessRunner::Result cancelled = result(SIGTERM, true);
    cancelled.wasCancelled = true;
    const struct {
        ProcessDiagnosticRecord record;
        QString text;
        LogLevel level;
    } cases[] = {
        {ProcessDiagnosticRecord::started(tool, {}, at(0)),
         QStringLiteral("▶ Prozess gestartet: samtools (1 Argumente redigiert)"), LogLevel::info},
        {ProcessDiagnosticRecord::launchFailed(tool, {}, at(0), at(0.5), PosixError(ENOENT, {})),
         QStringLiteral("❌ Prozessstart fehlgeschlagen: samtools (1 Argumente redigiert) (PosixError)"),
         LogLevel::error},
        {ProcessDiagnosticRecord::finished(tool, {}, at(0), at(0.5), cancelled),
         QStringLiteral("⏹ Prozess abgebrochen: samtools (1 Argumente redigiert) (Exit 15, 500 ms)"), LogLevel::info},
        {ProcessDiagnosticRecord::finished(tool, {}, at(0), at(0.5), result(SIGTERM, true)),
         QStringLiteral("❌ Prozess fehlgeschlagen: samtools (1 Argumente redigiert) (SIGTERM, Exit 15, 500 ms)"),
         LogLevel::error},
        {ProcessDiagnosticRecord::finished(tool, {}, at(0), at(0.5), result(SIGABRT, true), {0, SIGABRT}, {},
                                           std::nullopt, true),
         QStringLiteral("✓ Prozess beendet: samtools (1 Argumente redigiert) (Probe, SIGABRT akzeptiert, 500 ms)"),
         LogLevel::info},
        {ProcessDiagnosticRecord::finished(tool, {}, at(0), at(0.5), result(2)),
         QStringLiteral("❌ Prozess fehlgeschlagen: samtools (1 Argumente redigiert) (Exit 2, 500 ms)"),
         LogLevel::error},
        {ProcessDiagnosticRecord::finished(tool, {}, at(0), at(0.5), result(0)),
         QStringLiteral("✓ Prozess beendet: samtools (1 Argumente redigiert) (Exit 0, 500 ms)"), LogLevel::info},
        {ProcessDiagnosticRecord::finished(tool, {}, at(0), at(0.5), result(1), {0, 1}),
         QStringLiteral("✓ Prozess beendet: samtools (1 Argumente redigiert) (Probe, Exit 1 akzeptiert, 500 ms)"),
         LogLevel::info},
    };
    for (const auto& c : cases) {
        const auto message = c.record.visibleLogMessage();
        EXPECT_EQ(message.text, c.text);
        EXPECT_EQ(message.level, c.level) << c.text.toStdString();
    }

    ProcessDiagnosticRecord unknown = ProcessDiagnosticRecord::finished(tool, {}, at(0), at(1), result(3));
    unknown.exitCode.reset();
    unknown.durationMilliseconds.reset();
    unknown.processID = runID;
    EXPECT_EQ(unknown.visibleLogMessage().text,
              QStringLiteral("❌ Prozess fehlgeschlagen: samtools (1 Argumente redigiert) (Exit unbekannt, Dauer "
                             "unbekannt) [Prozess 12345678-9ABC-DEF0-1234-56789ABCDEF0]"));
}

TEST(ProcessDiagnosticRecord, DetailMessagesWarnAndListArchivedFiles)
{
    ProcessRunner::Result run(QString(), QString(), 0, false, true);
    run.outputFiles = {{QStringLiteral("stdout"), QStringLiteral("/l/a.stdout.log")},
                       {QStringLiteral("stderr"), QStringLiteral("/l/a.stderr.log")}};
    run.outputCaptureError = QStringLiteral("Platte voll");
    const auto withID = ProcessDiagnosticRecord::finished({QStringLiteral("/bin/x")}, {}, at(0), at(1), run, {0}, {},
                                                          std::nullopt, false, runID);
    const QString subject = QStringLiteral("Prozess 12345678-9ABC-DEF0-1234-56789ABCDEF0");
    const QList<ProcessDiagnosticRecord::VisibleMessage> expected{
        {QStringLiteral("⚠ ") + subject
             + QStringLiteral(": Ausgabepuffer gekürzt. Die angezeigte Ausgabe ist unvollständig."),
         LogLevel::warn},
        {QStringLiteral("⚠ ") + subject + QStringLiteral(": Ausgabeaufzeichnung unvollständig. Platte voll"),
         LogLevel::warn},
        {QStringLiteral("Teilweise gespeicherte Prozessausgaben, ") + subject
             + QStringLiteral(":\nstderr: /l/a.stderr.log\nstdout: /l/a.stdout.log"),
         LogLevel::info},
    };
    EXPECT_EQ(withID.visibleDetailMessages(), expected);

    run.outputTruncated = false;
    run.outputCaptureError.reset();
    run.outputFiles.remove(QStringLiteral("stderr"));
    const auto withoutID = ProcessDiagnosticRecord::finished({QStringLiteral("/bin/x")}, {}, at(0), at(1), run);
    const QList<ProcessDiagnosticRecord::VisibleMessage> plain{
        {QStringLiteral("Gespeicherte Prozessausgaben, x (0 Argumente redigiert):\nstdout: /l/a.stdout.log"),
         LogLevel::info}};
    EXPECT_EQ(withoutID.visibleDetailMessages(), plain);
    EXPECT_TRUE(
        ProcessDiagnosticRecord::started({QStringLiteral("/bin/x")}, {}, at(0)).visibleDetailMessages().isEmpty());
}

// Nothing a caller passes as an argument or working folder, and no output
// text, reaches the JSON line, the mirrored messages or the file block.
TEST(ProcessDiagnosticRecord, RedactionKeepsArgumentsFoldersAndOutputOut)
{
    const struct {
        QStringList arguments;
        QString workingDirectory;
    } commands[] = {
        {{QStringLiteral("/usr/bin/samtools"), QStringLiteral("view"), QStringLiteral("/home/anna/genome/NA12878.bam"),
          QStringLiteral("chr1:1-1000")},
         QStringLiteral("/home/anna/genome")},
        {{QStringLiteral("/usr/bin/curl"), QStringLiteral("--header"),
          QStringLiteral("Authorization: Bearer s3cr3t-t0ken"), QStringLiteral("https://user:pa55word@example.org/x")},
         QStringLiteral("/srv/private")},
        {{QStringLiteral("/opt/conda/bin/bcftools"), QStringLiteral("view"), QStringLiteral("-s"),
          QStringLiteral("SAMPLE-ID-4711"), QStringLiteral("--password=hunter2")},
         QStringLiteral("/tmp/Projekt Müller")},
        {{QStringLiteral("/bin/bash"), QStringLiteral("-c"), QStringLiteral("samtools view 'rs12345 GG' | wc -l")},
         QStringLiteral("/home/anna")},
    };
    ProcessRunner::Result run(QStringLiteral("rs12345\tGG\nread-name-SRR000001"), QStringLiteral("warning: NA12878"), 1,
                              false, true);
    run.outputCaptureError = QStringLiteral("Prozessprotokoll konnte nicht vollständig gespeichert werden: x");
    for (const auto& command : commands) {
        const ProcessDiagnosticRecord records[] = {
            ProcessDiagnosticRecord::started(command.arguments, command.workingDirectory, at(0), runID),
            ProcessDiagnosticRecord::finished(command.arguments, command.workingDirectory, at(0), at(2), run, {0},
                                              {QStringLiteral("NA12878")}, QStringLiteral("rs[0-9]+"), false, runID),
            ProcessDiagnosticRecord::launchFailed(command.arguments, command.workingDirectory, at(0), at(1),
                                                  PosixError(EACCES, command.arguments.last()), runID),
        };
        for (const auto& record : records) {
            QStringList texts{QString::fromUtf8(record.jsonLine()).replace(QStringLiteral("\\/"), QStringLiteral("/")),
                              ProcessDiagnosticLogger::fileBlock(record)};
            texts.append(record.visibleLogMessage().text);
            for (const auto& detail : record.visibleDetailMessages())
                texts.append(detail.text);
            const QString all = texts.join(u'\n');
            for (const QString& argument : command.arguments.mid(1))
                EXPECT_FALSE(all.contains(argument)) << argument.toStdString();
            EXPECT_FALSE(all.contains(command.arguments.first())) << "the tool's full path";
            EXPECT_FALSE(all.contains(command.workingDirectory));
            for (const char* output : {"rs12345", "SRR000001", "NA12878"})
                EXPECT_FALSE(all.contains(QLatin1StringView(output))) << output;
        }
    }
}

} // namespace
} // namespace veltor
