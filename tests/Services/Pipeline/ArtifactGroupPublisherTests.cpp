#include "Services/Pipeline/ArtifactGroupPublisher.h"

#include "Platform/PosixError.h"
#include "Services/Core/Error.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Runtime/FileError.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <unistd.h>

namespace veltor::test {
namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

QStringList hidden(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

struct Group {
    TestRoot root;
    QString out = root.file(QStringLiteral("out"));
    QList<QString> sources{root.writeFile(QStringLiteral("work/a"), "new a"),
                           root.writeFile(QStringLiteral("work/b"), "new b"),
                           root.writeFile(QStringLiteral("work/c"), "new c")};
    QList<QString> destinations{out + QStringLiteral("/a.fastq.gz"), out + QStringLiteral("/b.fastq.gz"),
                                out + QStringLiteral("/sub/c.fastq.gz")};
    Group() { root.writeFile(QStringLiteral("out/b.fastq.gz"), "old b"); }
    QList<QByteArray> state() const
    {
        QList<QByteArray> result;
        for (const QString& destination : destinations)
            result << contentOf(destination);
        return result;
    }
};

const QList<QByteArray> previous{"<absent>", "old b", "<absent>"};
const QList<QByteArray> published{"new a", "new b", "new c"};

TEST(ArtifactGroupPublisher, PublishesAllAndReplacesOnlyRegularFiles)
{
    Group group;
    ArtifactGroupPublisher::publish(group.sources, group.destinations);
    EXPECT_EQ(group.state(), published);
    EXPECT_TRUE(hidden(group.out).isEmpty());
    EXPECT_TRUE(hidden(group.out + QStringLiteral("/sub")).isEmpty());
}

TEST(ArtifactGroupPublisher, RefusesBadGroupsBeforeWriting)
{
    Group group;
    const QString link = group.root.file(QStringLiteral("work/link"));
    ASSERT_TRUE(QFile::link(group.sources[0], link));
    QDir().mkpath(group.out + QStringLiteral("/folder"));
    struct Case {
        const char* name;
        QList<QString> sources;
        QList<QString> destinations;
        int posixCode; // 0: FileError fileWriteFileExists
    };
    const Case cases[] = {
        {"empty", {}, {}, EINVAL},
        {"unequal", group.sources, group.destinations.mid(1), EINVAL},
        {"same destination twice",
         group.sources.mid(0, 2),
         {group.destinations[0], group.out + QStringLiteral("/./a.fastq.gz")},
         EINVAL},
        {"source is a link", {link}, {group.destinations[0]}, ENOENT},
        {"source missing", {group.root.file(QStringLiteral("work/none"))}, {group.destinations[0]}, ENOENT},
        {"destination is a folder",
         group.sources.mid(0, 2),
         {group.destinations[0], group.out + QStringLiteral("/folder")},
         0},
    };
    for (const Case& c : cases) {
        try {
            ArtifactGroupPublisher::publish(c.sources, c.destinations);
            ADD_FAILURE() << c.name;
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code(), c.posixCode) << c.name;
        } catch (const FileError& error) {
            EXPECT_EQ(c.posixCode, 0) << c.name;
            EXPECT_EQ(error.code(), FileError::Code::fileWriteFileExists) << c.name;
        }
        EXPECT_EQ(group.state(), previous) << c.name;
        EXPECT_TRUE(hidden(group.out).isEmpty()) << c.name;
    }
}

// A failure or a cancellation at any point of the three phases puts the
// previous state back, including after the last commit.
TEST(ArtifactGroupPublisher, FailureOrCancellationAtAnyStepRestoresThePreviousState)
{
    static QString failPhase;
    static int failIndex = -1;
    static bool cancelInstead = false;
    static CancellationToken* token = nullptr;
    ArtifactGroupPublisher::setStepHook([](std::string_view phase, int index) {
        if (QLatin1String(phase.data(), qsizetype(phase.size())) == failPhase && index == failIndex) {
            if (cancelInstead)
                token->cancel();
            else
                throw PosixError(EIO, QStringLiteral("injected"));
        }
    });
    for (const char* phase : {"copy", "backup", "commit"}) {
        for (int index = 0; index < 3; ++index) {
            for (const bool cancel : {false, true}) {
                SCOPED_TRACE(testing::Message() << phase << " " << index << (cancel ? " cancelled" : " failed"));
                Group group;
                CancellationToken cancellation;
                token = &cancellation;
                failPhase = QLatin1String(phase);
                failIndex = index;
                cancelInstead = cancel;
                try {
                    ArtifactGroupPublisher::publish(group.sources, group.destinations, cancellation);
                    ADD_FAILURE() << "published";
                } catch (...) {
                    EXPECT_EQ(isCancellation(std::current_exception()), cancel);
                }
                EXPECT_EQ(group.state(), previous);
                EXPECT_TRUE(hidden(group.out).isEmpty());
                EXPECT_TRUE(hidden(group.out + QStringLiteral("/sub")).isEmpty());
                // A folder the copy phase made stays.
                EXPECT_EQ(QFileInfo::exists(group.out + QStringLiteral("/sub")),
                          QLatin1String(phase) != "copy" || index == 2);
                EXPECT_EQ(contentOf(group.sources[0]), "new a");
            }
        }
    }
    ArtifactGroupPublisher::setStepHook(nullptr);
}

TEST(ArtifactGroupPublisher, PlansNameTheirFiles)
{
    TestRoot root;
    const QString out = root.file(QStringLiteral("out"));
    const BAMFASTQPublication fastq = BAMFASTQPublication::prepare(root.tempDir(), out, QStringLiteral("S 1"));
    EXPECT_TRUE(fastq.directory.contains(QStringLiteral("/Veltor/workflow/S-1/bam-to-fastq/")));
    EXPECT_EQ(fastq.r1, fastq.directory + QStringLiteral("/S 1_R1.fastq.gz"));
    EXPECT_EQ(fastq.destinations,
              (QList<QString>{out + QStringLiteral("/S 1_R1.fastq.gz"), out + QStringLiteral("/S 1_R2.fastq.gz"),
                              out + QStringLiteral("/S 1_SE.fastq.gz")}));

    const UnmappedReadsPublication unmapped =
        UnmappedReadsPublication::prepare(root.tempDir(), out, QStringLiteral("S1"));
    EXPECT_EQ(unmapped.index, unmapped.bam + QStringLiteral(".bai"));
    EXPECT_EQ(unmapped.destinations,
              (QList<QString>{out + QStringLiteral("/S1_unmapped.bam"), out + QStringLiteral("/S1_unmapped.bam.bai"),
                              out + QStringLiteral("/S1_unmapped_R1.fastq.gz"),
                              out + QStringLiteral("/S1_unmapped_R2.fastq.gz")}));
    for (const QString& file : {unmapped.bam, unmapped.index, unmapped.r1, unmapped.r2})
        root.writeFile(QDir(root.path()).relativeFilePath(file), QFileInfo(file).fileName().toUtf8());
    unmapped.publish();
    EXPECT_EQ(contentOf(out + QStringLiteral("/S1_unmapped.bam.bai")), "S1_unmapped.bam.bai");

    // A "/" in the sample cannot lead the files out of the output folder.
    const BAMFASTQPublication escaping = BAMFASTQPublication::prepare(root.tempDir(), out, QStringLiteral("../x"));
    for (const QString& destination : escaping.destinations)
        EXPECT_EQ(QFileInfo(destination).absolutePath(), out);

    const FastpReportPublication fastp =
        FastpReportPublication::prepare(root.tempDir(), out + QStringLiteral("/S1_fastp.html"),
                                        out + QStringLiteral("/S1_fastp.json"), QStringLiteral("S1"));
    EXPECT_EQ(fastp.html, fastp.directory + QStringLiteral("/S1_fastp.html"));
    EXPECT_EQ(fastp.destinations,
              (QList<QString>{out + QStringLiteral("/S1_fastp.html"), out + QStringLiteral("/S1_fastp.json")}));
}

// A group that never replaces: what is at a final name, from the start or
// arriving while the group goes in, is never touched.
TEST(ArtifactGroupPublisher, PublishNewNeverReplacesAFile)
{
    {
        Group group;
        EXPECT_THROW(ArtifactGroupPublisher::publishNew(group.sources, group.destinations), FileError);
        EXPECT_EQ(group.state(), previous);
        EXPECT_TRUE(hidden(group.out).isEmpty());
    }
    static QString arriving;
    ArtifactGroupPublisher::setStepHook([](std::string_view phase, int index) {
        if (phase == "commit" && index == 0) {
            QFile file(arriving);
            if (file.open(QIODevice::WriteOnly))
                file.write("someone else's");
        }
    });
    Group group;
    QFile::remove(group.destinations[1]);
    arriving = group.destinations[1];
    try {
        ArtifactGroupPublisher::publishNew(group.sources, group.destinations);
        ADD_FAILURE() << "published over a file that arrived";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    ArtifactGroupPublisher::setStepHook(nullptr);
    EXPECT_EQ(group.state(), (QList<QByteArray>{"<absent>", "someone else's", "<absent>"}));
    EXPECT_TRUE(hidden(group.out).isEmpty());
    EXPECT_TRUE(hidden(group.out + QStringLiteral("/sub")).isEmpty());

    QFile::remove(group.destinations[1]);
    ArtifactGroupPublisher::publishNew(group.sources, group.destinations);
    EXPECT_EQ(group.state(), published);
}

// What a killed group left is read for what it is: the first temporary still
// there means nothing was committed, and a temporary that is a second link of
// its destination (the no-replace rename's link fallback) was committed.
TEST(ArtifactGroupPublisher, RecoveryReadsTheLeftoversOfEachPhase)
{
    const QString uuid = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    const auto temporary = [&](const QString& target) {
        return QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName() + u'.' + uuid
            + QStringLiteral(".group-publishing");
    };
    struct Case {
        const char* name;
        // Arranges the two destinations a and b as the kill left them.
        std::function<void(const QString& a, const QString& b)> arrange;
        QList<QByteArray> expected;
    };
    const auto put = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const Case cases[] = {
        {"killed while copying, a file arrived at a free name",
         [&](const QString& a, const QString& b) {
             put(temporary(a), "new a");
             put(b, "arrived");
         },
         {"<absent>", "arrived"}},
        {"killed inside a no-replace commit that links",
         [&](const QString& a, const QString& b) {
             put(temporary(a), "new a");
             ASSERT_EQ(::link(QFile::encodeName(temporary(a)).constData(), QFile::encodeName(a).constData()), 0);
             put(temporary(b), "new b");
         },
         {"<absent>", "<absent>"}},
        {"killed after the last commit that links",
         [&](const QString& a, const QString& b) {
             put(a, "new a");
             put(temporary(b), "new b");
             ASSERT_EQ(::link(QFile::encodeName(temporary(b)).constData(), QFile::encodeName(b).constData()), 0);
         },
         {"new a", "new b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        const QString out = root.file(QStringLiteral("out"));
        QDir().mkpath(out);
        const QString a = out + QStringLiteral("/a.html");
        const QString b = out + QStringLiteral("/b.zip");
        root.writeFile(QStringLiteral("out/.") + uuid + QStringLiteral(".group-publication"),
                       QStringLiteral(R"({"uuid":"%1","destinations":["%2","%3"],"replaces":[false,false]})")
                           .arg(uuid, a, b)
                           .toUtf8());
        c.arrange(a, b);
        AtomicArtifactWriter::recoverInterrupted(out);
        EXPECT_EQ((QList<QByteArray>{contentOf(a), contentOf(b)}), c.expected);
        EXPECT_TRUE(hidden(out).isEmpty()) << hidden(out).join(u' ').toStdString();
    }
}

// --- Group publications killed at every step, in a child process ----------

// Entry point of the child: publishes the group the parent prepared in the
// named folder and stops itself with SIGKILL at the named step.
TEST(DISABLED_GroupPublicationChild, Run)
{
    static QByteArray crashAt;
    crashAt = qgetenv("VELTOR_TEST_GROUP_CRASH_STEP");
    const QString folder = qEnvironmentVariable("VELTOR_TEST_GROUP_FOLDER");
    ASSERT_FALSE(crashAt.isEmpty());
    ArtifactGroupPublisher::setStepHook([](std::string_view phase, int index) {
        if (crashAt == QByteArray(phase.data(), qsizetype(phase.size())) + ':' + QByteArray::number(index))
            ::raise(SIGKILL);
    });
    const QString third = qEnvironmentVariableIsSet("VELTOR_TEST_GROUP_ONE_FOLDER")
        ? QStringLiteral("/out/c.fastq.gz")
        : QStringLiteral("/out/sub/c.fastq.gz");
    ArtifactGroupPublisher::publish(
        {folder + QStringLiteral("/work/a"), folder + QStringLiteral("/work/b"), folder + QStringLiteral("/work/c")},
        {folder + QStringLiteral("/out/a.fastq.gz"), folder + QStringLiteral("/out/b.fastq.gz"), folder + third});
}

TEST(ArtifactGroupPublisher, KilledAtAnyStepEndsAsTheOldOrTheNewGroup)
{
    TestRoot root;
    QStringList steps;
    for (const char* phase : {"copy", "backup", "commit"})
        for (int index = 0; index < 3; ++index)
            steps << QStringLiteral("%1:%2").arg(QLatin1String(phase)).arg(index);
    steps << QStringLiteral("cleaned:0");
    for (const bool oneFolder : {false, true})
        for (const QString& step : std::as_const(steps)) {
            SCOPED_TRACE(step.toStdString() + (oneFolder ? " one folder" : " two folders"));
            const QString folder = root.file(QString(step).replace(u':', u'-') + (oneFolder ? "-1" : "-2"));
            const QList<QString> destinations{
                folder + QStringLiteral("/out/a.fastq.gz"), folder + QStringLiteral("/out/b.fastq.gz"),
                folder + (oneFolder ? QStringLiteral("/out/c.fastq.gz") : QStringLiteral("/out/sub/c.fastq.gz"))};
            const QList<QByteArray> news{QByteArray(600 * 1024, 'A'), QByteArray(600 * 1024, 'B'),
                                         QByteArray(600 * 1024, 'C')};
            const QList<QByteArray> olds{"<absent>", "old b", "<absent>"};
            for (int i = 0; i < 3; ++i) {
                QDir().mkpath(folder + QStringLiteral("/work"));
                QFile file(folder + QStringLiteral("/work/") + QLatin1Char(char('a' + i)));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(news[i]);
            }
            root.writeFile(QDir(root.path()).relativeFilePath(destinations[1]), olds[1]);

            QStringList environment;
            for (char** entry = environ; *entry; ++entry)
                environment << QString::fromLocal8Bit(*entry);
            environment << QStringLiteral("VELTOR_TEST_GROUP_CRASH_STEP=") + step
                        << QStringLiteral("VELTOR_TEST_GROUP_FOLDER=") + folder;
            if (oneFolder)
                environment << QStringLiteral("VELTOR_TEST_GROUP_ONE_FOLDER=1");
            SpawnOptions options;
            options.environment = environment;
            options.captureOutput = true;
            SpawnedProcess child({QCoreApplication::applicationFilePath(),
                                  QStringLiteral("--gtest_also_run_disabled_tests"),
                                  QStringLiteral("--gtest_filter=DISABLED_GroupPublicationChild.Run")},
                                 options);
            const std::optional<int> status = child.wait();
            ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
                << child.standardOutput().toStdString() << child.standardError().toStdString();

            // Every final name holds a complete file, old or new.
            for (int i = 0; i < 3; ++i) {
                const QByteArray found = contentOf(destinations[i]);
                EXPECT_TRUE(found == olds[i] || found == news[i]) << i;
            }
            // The next publication into the folder (or this call) settles the group.
            AtomicArtifactWriter::recoverInterrupted(folder + QStringLiteral("/out"));
            QList<QByteArray> state;
            for (const QString& destination : destinations)
                state << contentOf(destination);
            const bool isNew = state == news;
            EXPECT_TRUE(isNew || state == olds);
            EXPECT_EQ(isNew, step == QLatin1String("commit:2") || step == QLatin1String("cleaned:0"));
            EXPECT_TRUE(hidden(folder + QStringLiteral("/out")).isEmpty())
                << hidden(folder + QStringLiteral("/out")).join(u' ').toStdString();
            EXPECT_TRUE(hidden(folder + QStringLiteral("/out/sub")).isEmpty());
            // The group's temporaries are settled by its record, not as stray partial files.
            EXPECT_TRUE(QDir(folder + QStringLiteral("/out"))
                            .entryList(QDir::Hidden | QDir::Files)
                            .filter(QStringLiteral(".publishing"))
                            .isEmpty());
        }
}

} // namespace
} // namespace veltor::test
