// Publication of step outputs: single files, BAM and index pairs, and what a
// publication killed at any step leaves behind.
#include "Services/Pipeline/AtomicArtifactWriter.h"

#include "Platform/PosixError.h"
#include "Services/Diagnostics/DiagnosticTestSupport.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Runtime/FileError.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <sys/file.h>

namespace veltor::test {
namespace {

namespace Writer = AtomicArtifactWriter;

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<absent>";
    return file.readAll();
}

void put(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// Larger than one copy buffer, so a copy can be caught half-way.
QByteArray bulk(char tag, qsizetype size = 700 * 1024)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(tag)};
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    bytes[0] = tag;
    return bytes;
}

QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::Hidden | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

QList<QJsonObject> publicationEvents()
{
    RuntimeDiagnostics::flush();
    QList<QJsonObject> result;
    for (const QJsonObject& object : readJsonLines(RuntimeDiagnostics::fileURL()).objects)
        if (object.value(QStringLiteral("event")).toString().startsWith(QLatin1String("artifact.")))
            result << object;
    return result;
}

QString field(const QJsonObject& event, const char* name)
{
    return event.value(QStringLiteral("fields")).toObject().value(QLatin1String(name)).toString();
}

TEST(AtomicArtifactWriter, PublishReplacesTheDestinationAndRecordsTheOutcome)
{
    TestRoot root;
    const QString working = root.file(QStringLiteral("work/result.tsv"));
    const QString destination = root.file(QStringLiteral("out/deep/result.tsv"));
    put(working, bulk('n'));
    put(destination, "old");
    const qsizetype before = publicationEvents().size();

    Writer::publish(working, destination);

    EXPECT_EQ(contentOf(destination), bulk('n'));
    EXPECT_FALSE(QFile::exists(working));
    EXPECT_TRUE(hiddenEntries(root.file(QStringLiteral("out/deep"))).isEmpty());
    const QList<QJsonObject> events = publicationEvents().mid(before);
    ASSERT_EQ(events.size(), 4); // publish started, finalize started/finished, publish finished
    EXPECT_EQ(field(events[0], "operation"), QStringLiteral("publish"));
    EXPECT_EQ(field(events[1], "operation"), QStringLiteral("finalize"));
    EXPECT_EQ(field(events[2], "outcome"), QStringLiteral("success"));
    EXPECT_EQ(field(events[2], "publicationID"), field(events[1], "publicationID"));
    EXPECT_NE(field(events[0], "publicationID"), field(events[1], "publicationID"));
    EXPECT_EQ(field(events[3], "publicationID"), field(events[0], "publicationID"));
    EXPECT_EQ(field(events[3], "outcome"), QStringLiteral("success"));
    bool isNumber = false;
    EXPECT_GE(field(events[3], "durationSeconds").toDouble(&isNumber), 0.0);
    EXPECT_TRUE(isNumber);
}

TEST(AtomicArtifactWriter, PublishOfTheDestinationItselfChangesNothing)
{
    TestRoot root;
    const QString destination = root.file(QStringLiteral("out/result.tsv"));
    put(destination, "kept");
    const QString link = root.file(QStringLiteral("link.tsv"));
    ASSERT_TRUE(QFile::link(destination, link));
    const qsizetype before = publicationEvents().size();

    Writer::publish(destination, destination);
    Writer::publish(link, destination);

    EXPECT_EQ(contentOf(destination), "kept");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const QList<QJsonObject> events = publicationEvents().mid(before);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(field(events[1], "outcome"), QStringLiteral("alreadyPublished"));
    EXPECT_EQ(field(events[3], "outcome"), QStringLiteral("alreadyPublished"));
}

TEST(AtomicArtifactWriter, MissingInputsAndWrongDestinationsFailBeforeWriting)
{
    TestRoot root;
    const QString bam = root.writeFile(QStringLiteral("work/a.bam"), "bam");
    const QString bai = root.writeFile(QStringLiteral("work/a.bam.bai"), "bai");
    const QString out = root.file(QStringLiteral("out"));
    QDir().mkpath(out + QStringLiteral("/a.bam"));

    try {
        Writer::publish(root.file(QStringLiteral("work/none.tsv")), out + QStringLiteral("/x.tsv"));
        ADD_FAILURE() << "publish of a missing file";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    try {
        Writer::finalize(root.file(QStringLiteral("work/none.tsv")), out + QStringLiteral("/x.tsv"));
        ADD_FAILURE() << "finalize of a missing file";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    try {
        Writer::publishPair(bam, out + QStringLiteral("/a.bam"), bai, out + QStringLiteral("/a.bam.bai"));
        ADD_FAILURE() << "pair onto a folder";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileWriteFileExists);
    }
    ASSERT_TRUE(QFile::link(bai, out + QStringLiteral("/b.bam.bai")));
    EXPECT_THROW(Writer::publishPair(bam, out + QStringLiteral("/b.bam"), bai, out + QStringLiteral("/b.bam.bai")),
                 FileError);
    EXPECT_TRUE(hiddenEntries(out).isEmpty());
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/b.bam")));
    EXPECT_EQ(contentOf(bam), "bam");
}

TEST(AtomicArtifactWriter, PairPublicationPutsInTheNewPairAndLeavesNoBackups)
{
    TestRoot root;
    const QString out = root.file(QStringLiteral("out"));
    const QString indexFolder = root.file(QStringLiteral("indexes"));
    for (const bool hadPair : {false, true}) {
        SCOPED_TRACE(hadPair);
        if (hadPair) {
            put(out + QStringLiteral("/s.bam"), "old bam");
            put(indexFolder + QStringLiteral("/s.bam.bai"), "old bai");
        }
        put(root.file(QStringLiteral("work/s.bam")), "new bam");
        put(root.file(QStringLiteral("work/s.bam.bai")), "new bai");
        struct stat working {};
        ASSERT_EQ(::stat(QFile::encodeName(root.file(QStringLiteral("work/s.bam"))).constData(), &working), 0);
        Writer::publishPair(root.file(QStringLiteral("work/s.bam")), out + QStringLiteral("/s.bam"),
                            root.file(QStringLiteral("work/s.bam.bai")), indexFolder + QStringLiteral("/s.bam.bai"));
        EXPECT_EQ(contentOf(out + QStringLiteral("/s.bam")), "new bam");
        // On one file system the BAM is linked into place, not written a second time.
        struct stat published {};
        ASSERT_EQ(::stat(QFile::encodeName(out + QStringLiteral("/s.bam")).constData(), &published), 0);
        EXPECT_EQ(published.st_ino, working.st_ino);
        EXPECT_EQ(published.st_nlink, 1u);
        EXPECT_EQ(contentOf(indexFolder + QStringLiteral("/s.bam.bai")), "new bai");
        EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("work/s.bam"))));
        EXPECT_TRUE(hiddenEntries(out).isEmpty());
        EXPECT_TRUE(hiddenEntries(indexFolder).isEmpty());
    }
}

// A failure while the new pair goes in puts back what was there before.
TEST(AtomicArtifactWriter, PairFailureAtEachStepRestoresThePreviousPair)
{
    static int failAt = 0;
    Writer::setStepHook([](std::string_view operation, int step) {
        if (operation == "publishPair" && step == failAt)
            throw PosixError(EIO, QStringLiteral("injected"));
    });
    TestRoot root;
    const QString out = root.file(QStringLiteral("out"));
    for (const bool hadPair : {false, true}) {
        for (failAt = 2; failAt <= 6; ++failAt) {
            SCOPED_TRACE(testing::Message() << "had pair " << hadPair << ", step " << failAt);
            QDir(out).removeRecursively();
            if (hadPair) {
                put(out + QStringLiteral("/s.bam"), "old bam");
                put(out + QStringLiteral("/s.bam.bai"), "old bai");
            }
            put(root.file(QStringLiteral("work/s.bam")), bulk('b'));
            put(root.file(QStringLiteral("work/s.bam.bai")), "new bai");
            EXPECT_THROW(Writer::publishPair(root.file(QStringLiteral("work/s.bam")), out + QStringLiteral("/s.bam"),
                                             root.file(QStringLiteral("work/s.bam.bai")),
                                             out + QStringLiteral("/s.bam.bai")),
                         PosixError);
            EXPECT_EQ(contentOf(out + QStringLiteral("/s.bam")), hadPair ? QByteArray("old bam") : "<absent>");
            EXPECT_EQ(contentOf(out + QStringLiteral("/s.bam.bai")), hadPair ? QByteArray("old bai") : "<absent>");
            EXPECT_TRUE(QFile::exists(root.file(QStringLiteral("work/s.bam"))));
            EXPECT_TRUE(hiddenEntries(out).isEmpty()) << hiddenEntries(out).join(u' ').toStdString();
        }
    }
    Writer::setStepHook(nullptr);
}

TEST(AtomicArtifactWriter, RecoveryLeavesALivePublishersFilesAlone)
{
    TestRoot root;
    const QString partial =
        root.writeFile(QStringLiteral("out/.r.tsv.3F2504E0-4F89-41D3-9A0C-0305E82C3301.publishing"), "partial");
    {
        const int fd = ::open(QFile::encodeName(partial).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        Writer::recoverInterrupted(root.file(QStringLiteral("out")));
        EXPECT_TRUE(QFile::exists(partial));
        ::close(fd);
    }
    Writer::recoverInterrupted(root.file(QStringLiteral("out")));
    EXPECT_FALSE(QFile::exists(partial));
}

// --- Publications killed at every step, in a child process -----------------

const char* const crashStepVariable = "VELTOR_TEST_PUBLICATION_CRASH_STEP";
const char* const crashFolderVariable = "VELTOR_TEST_PUBLICATION_FOLDER";

// Entry point of the child: publishes what the parent prepared and stops
// itself with SIGKILL at the named step ("publish:2", "publishPair:5").
TEST(DISABLED_ArtifactPublicationChild, Run)
{
    static QByteArray crashAt;
    crashAt = qgetenv(crashStepVariable);
    const QString folder = qEnvironmentVariable(crashFolderVariable);
    ASSERT_FALSE(crashAt.isEmpty());
    ASSERT_FALSE(folder.isEmpty());
    Writer::setStepHook([](std::string_view operation, int step) {
        if (crashAt == QByteArray(operation.data(), qsizetype(operation.size())) + ':' + QByteArray::number(step))
            ::raise(SIGKILL);
    });
    if (crashAt.startsWith("publish:"))
        Writer::publish(folder + QStringLiteral("/work/result.tsv"), folder + QStringLiteral("/out/result.tsv"));
    else
        Writer::publishPair(folder + QStringLiteral("/work/s.bam"), folder + QStringLiteral("/out/s.bam"),
                            folder + QStringLiteral("/work/s.bam.bai"), folder + QStringLiteral("/idx/s.bam.bai"));
}

std::optional<int> runCrashingChild(const QString& folder, const QString& step)
{
    QStringList environment;
    for (char** entry = environ; *entry; ++entry)
        environment << QString::fromLocal8Bit(*entry);
    environment << QLatin1String(crashStepVariable) + u'=' + step << QLatin1String(crashFolderVariable) + u'=' + folder;
    SpawnOptions options;
    options.environment = environment;
    options.captureOutput = true;
    SpawnedProcess child({QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
                          QStringLiteral("--gtest_filter=DISABLED_ArtifactPublicationChild.Run")},
                         options);
    const std::optional<int> status = child.wait();
    if (!status || !WIFSIGNALED(*status) || WTERMSIG(*status) != SIGKILL)
        ADD_FAILURE() << "child was not killed at " << step.toStdString() << ":\n"
                      << child.standardOutput().toStdString() << child.standardError().toStdString();
    return status;
}

TEST(AtomicArtifactWriter, PublishKilledAtAnyStepLeavesTheOldOrTheNewFile)
{
    TestRoot root;
    for (const bool hadFile : {true, false}) {
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE(testing::Message() << "had file " << hadFile << ", step " << step);
            const QString folder = root.file(QStringLiteral("publish-%1-%2").arg(hadFile).arg(step));
            const QString destination = folder + QStringLiteral("/out/result.tsv");
            put(folder + QStringLiteral("/work/result.tsv"), bulk('n'));
            if (hadFile)
                put(destination, bulk('o'));
            runCrashingChild(folder, QStringLiteral("publish:%1").arg(step));

            const QByteArray found = contentOf(destination);
            if (step >= 3) {
                EXPECT_TRUE(found == bulk('n'));
            } else {
                EXPECT_TRUE(found == (hadFile ? bulk('o') : QByteArray("<absent>")));
            }
            // The working file goes only after the new file is in place.
            EXPECT_EQ(QFile::exists(folder + QStringLiteral("/work/result.tsv")), step <= 3);

            Writer::recoverInterrupted(folder + QStringLiteral("/out"));
            EXPECT_TRUE(contentOf(destination) == found);
            EXPECT_TRUE(hiddenEntries(folder + QStringLiteral("/out")).isEmpty());
        }
    }
}

TEST(AtomicArtifactWriter, PairPublicationKilledAtAnyStepEndsAsTheOldOrTheNewPair)
{
    TestRoot root;
    for (const bool hadPair : {true, false}) {
        for (int step = 1; step <= 8; ++step) {
            SCOPED_TRACE(testing::Message() << "had pair " << hadPair << ", step " << step);
            const QString folder = root.file(QStringLiteral("pair-%1-%2").arg(hadPair).arg(step));
            const QString bam = folder + QStringLiteral("/out/s.bam");
            const QString index = folder + QStringLiteral("/idx/s.bam.bai");
            put(folder + QStringLiteral("/work/s.bam"), bulk('B'));
            put(folder + QStringLiteral("/work/s.bam.bai"), bulk('I', 1000));
            if (hadPair) {
                put(bam, bulk('b'));
                put(index, bulk('i', 1000));
            }
            runCrashingChild(folder, QStringLiteral("publishPair:%1").arg(step));

            // Right after the kill the BAM name holds a complete BAM or nothing new,
            // and an index never belongs to the other BAM.
            const QByteArray killedBAM = contentOf(bam);
            const QByteArray killedIndex = contentOf(index);
            const QByteArray oldBAM = hadPair ? bulk('b') : QByteArray("<absent>");
            const QByteArray oldIndex = hadPair ? bulk('i', 1000) : QByteArray("<absent>");
            EXPECT_TRUE(killedBAM == oldBAM || killedBAM == bulk('B'));
            if (killedBAM == bulk('B')) {
                EXPECT_TRUE(killedIndex == bulk('I', 1000) || killedIndex == "<absent>");
            } else {
                EXPECT_TRUE(killedIndex == oldIndex || killedIndex == "<absent>");
            }

            // The next publication into the folder (or this call) settles it.
            Writer::recoverInterrupted(folder + QStringLiteral("/out"));
            const bool isNew = contentOf(bam) == bulk('B') && contentOf(index) == bulk('I', 1000);
            const bool isOld = contentOf(bam) == oldBAM && contentOf(index) == oldIndex;
            EXPECT_TRUE(isNew != isOld);
            EXPECT_EQ(isNew, step >= 6);
            EXPECT_TRUE(hiddenEntries(folder + QStringLiteral("/out")).isEmpty())
                << hiddenEntries(folder + QStringLiteral("/out")).join(u' ').toStdString();
            EXPECT_TRUE(hiddenEntries(folder + QStringLiteral("/idx")).isEmpty());
            // The working pair stays until the published pair is whole.
            if (!isNew) {
                EXPECT_TRUE(contentOf(folder + QStringLiteral("/work/s.bam")) == bulk('B'));
            }
        }
    }
}

} // namespace
} // namespace veltor::test
