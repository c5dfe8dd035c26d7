#include "Services/Process/ProcessOutputArchive.h"

#include "Services/Diagnostics/DiagnosticTestSupport.h"
#include "Services/Process/ProcessDiagnosticRecord.h"
#include "TestRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace veltor {
namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ProcessOutputArchive, ArchivesEachStreamByteForByteInPrivateFiles)
{
    test::TestRoot root;
    const QString folder = root.path() + QStringLiteral("/logs/veltor_process_x.jsonl.outputs");
    ProcessOutputArchive archive(QStringLiteral("/usr/bin/samtools"), folder);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "construction touches no file";

    const QByteArray invalidUtf8("\xff\xfe raw\r\n", 9);
    archive.append("line 1\n", QStringLiteral("stdout"));
    archive.append({}, QStringLiteral("stdout"));
    archive.append("warn\n", QStringLiteral("stderr"));
    archive.append(invalidUtf8, QStringLiteral("stdout"));
    const auto finished = archive.finish();

    EXPECT_FALSE(finished.captureError);
    ASSERT_EQ(finished.files.keys(), (QList<QString>{QStringLiteral("stderr"), QStringLiteral("stdout")}));
    static const QRegularExpression name(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-samtools\\.stdout\\.log$"));
    EXPECT_TRUE(name.match(QFileInfo(finished.files.value(QStringLiteral("stdout"))).fileName()).hasMatch());
    EXPECT_TRUE(finished.files.value(QStringLiteral("stderr")).endsWith(QStringLiteral("-samtools.stderr.log")));
    EXPECT_EQ(readAll(finished.files.value(QStringLiteral("stdout"))), QByteArray("line 1\n") + invalidUtf8);
    EXPECT_EQ(readAll(finished.files.value(QStringLiteral("stderr"))), QByteArray("warn\n"));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(finished.files.value(QStringLiteral("stdout"))), 0600u);
}

TEST(ProcessOutputArchive, AToolThatPrintsNothingLeavesNoFile)
{
    test::TestRoot root;
    const QString folder = root.path() + QStringLiteral("/outputs");
    ProcessOutputArchive silent(QStringLiteral("/bin/true"), folder);
    const auto nothing = silent.finish();
    EXPECT_TRUE(nothing.files.isEmpty());
    EXPECT_FALSE(nothing.captureError);
    EXPECT_FALSE(QFileInfo::exists(folder));

    ProcessRunner::Result run(QString(), QString(), 0, false, false);
    run.outputFiles = nothing.files;
    const auto record = ProcessDiagnosticRecord::finished(
        {QStringLiteral("/bin/true")}, {}, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), run);
    EXPECT_FALSE(record.jsonLine().contains("outputFiles"));

    ProcessOutputArchive stderrOnly(QStringLiteral("/bin/false"), folder);
    stderrOnly.append("oops", QStringLiteral("stderr"));
    EXPECT_EQ(stderrOnly.finish().files.keys(), QList<QString>{QStringLiteral("stderr")});
}

TEST(ProcessOutputArchive, TheStemIsTheToolsFileName)
{
    const struct {
        QString command;
        QString suffix;
    } cases[] = {
        {QStringLiteral("samtools"), QStringLiteral("-samtools")},
        {QStringLiteral("/opt/conda/envs/x/bin/bcftools"), QStringLiteral("-bcftools")},
        {QStringLiteral("/"), QStringLiteral("-_")},
    };
    for (const auto& c : cases) {
        ProcessOutputArchive archive(c.command, QStringLiteral("/nowhere"));
        EXPECT_EQ(archive.name().size(), 36 + c.suffix.size()) << c.command.toStdString();
        EXPECT_TRUE(archive.name().endsWith(c.suffix)) << archive.name().toStdString();
        EXPECT_NE(archive.name(), ProcessOutputArchive(c.command, QStringLiteral("/nowhere")).name())
            << "every run gets its own stem";
    }
}

TEST(ProcessOutputArchive, TheFirstFailureStopsArchivingAndIsReportedOnce)
{
    test::TestRoot root;
    test::CapturedActivityLog log;
    // A file where the folder should be: the folder cannot be created.
    const QString blocker = root.writeFile(QStringLiteral("blocked"), "x");
    ProcessOutputArchive archive(QStringLiteral("/usr/bin/samtools"), blocker + QStringLiteral("/outputs"));
    archive.append("first", QStringLiteral("stdout"));
    archive.append("second", QStringLiteral("stderr"));
    archive.append("third", QStringLiteral("stdout"));
    const auto finished = archive.finish();

    ASSERT_TRUE(finished.captureError);
    EXPECT_TRUE(finished.captureError->startsWith(
        QStringLiteral("Prozessprotokoll konnte nicht vollständig gespeichert werden: ")));
    EXPECT_TRUE(finished.files.isEmpty());
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u) << "later chunks are dropped without further messages";
    EXPECT_EQ(messages[0].first, *finished.captureError);
    EXPECT_EQ(messages[0].second, LogLevel::error);
}

TEST(ProcessOutputArchive, LargeOutputOfBothStreamsIsArchivedCompletely)
{
    test::TestRoot root;
    ProcessOutputArchive archive(QStringLiteral("/usr/bin/bwa"), root.path() + QStringLiteral("/outputs"));
    constexpr int chunks = 512;
    constexpr int chunkSize = 64 * 1024; // 32 MiB per stream
    auto produce = [&](const QString& stream, char seed) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray chunk(chunkSize, '\0');
        for (int i = 0; i < chunks; ++i) {
            for (int j = 0; j < chunkSize; j += 4096)
                chunk[j] = char(seed + i + j);
            archive.append(chunk, stream);
            hash.addData(chunk);
        }
        return hash.result();
    };
    QByteArray outDigest;
    QByteArray errDigest;
    std::thread out([&] { outDigest = produce(QStringLiteral("stdout"), 'a'); });
    std::thread err([&] { errDigest = produce(QStringLiteral("stderr"), 'z'); });
    out.join();
    err.join();
    const auto finished = archive.finish();
    ASSERT_FALSE(finished.captureError);
    for (const auto& [stream, digest] :
         {std::pair{QStringLiteral("stdout"), outDigest}, std::pair{QStringLiteral("stderr"), errDigest}}) {
        QFile file(finished.files.value(stream));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.size(), qint64(chunks) * chunkSize);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        EXPECT_EQ(hash.result(), digest) << stream.toStdString();
    }
}

} // namespace
} // namespace veltor
