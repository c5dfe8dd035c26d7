// The file-publication kit: the calls every publication is built on.
#include "Platform/FileSystemCalls.h"

#include "Platform/PosixError.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

namespace fsc = FileSystemCalls;

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

int errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const PosixError& error) {
        return error.code();
    }
    return 0;
}

// What is at a name before a call, to compare with what is there after.
QString describe(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("link to ") + info.symLinkTarget();
    if (info.isDir())
        return QStringLiteral("folder: ") + QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(u',');
    if (info.exists())
        return QStringLiteral("file: ") + QString::fromUtf8(contentOf(path));
    return QStringLiteral("nothing");
}

TEST(FileSystemCalls, RenameNoReplaceMovesOnlyOntoAFreeName)
{
    struct Case {
        const char* name;
        bool sourceIsFolder;
        const char* occupant; // "", "file", "folder" (empty), "dangling link"
        int expected;
    };
    const Case cases[] = {
        {"file onto a free name", false, "", 0},
        {"file onto a file", false, "file", EEXIST},
        {"file onto a dangling link", false, "dangling link", EEXIST},
        {"folder onto a free name", true, "", 0},
        // rename(2) would silently replace an empty folder.
        {"folder onto an empty folder", true, "folder", EEXIST},
        {"folder onto a file", true, "file", EEXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestRoot root;
        const QString from = root.file(QStringLiteral("from"));
        const QString to = root.file(QStringLiteral("to"));
        if (c.sourceIsFolder)
            root.writeFile(QStringLiteral("from/inside"), "new");
        else
            root.writeFile(QStringLiteral("from"), "new");
        const QByteArray occupant(c.occupant);
        if (occupant == "file") {
            root.writeFile(QStringLiteral("to"), "old");
        } else if (occupant == "folder") {
            ASSERT_TRUE(QDir().mkpath(to));
        } else if (occupant == "dangling link") {
            ASSERT_TRUE(QFile::link(root.file(QStringLiteral("nowhere")), to));
        }
        const QString sourceBefore = describe(from);
        const QString targetBefore = describe(to);

        EXPECT_EQ(errorOf([&] { fsc::renameNoReplace(from, to); }), c.expected);

        if (c.expected == 0) {
            EXPECT_EQ(describe(to), sourceBefore);
            EXPECT_EQ(describe(from), QStringLiteral("nothing"));
        } else {
            EXPECT_EQ(describe(to), targetBefore);
            EXPECT_EQ(describe(from), sourceBefore);
        }
    }
}

TEST(FileSystemCalls, ExchangeSwapsTwoNamesInOneStep)
{
    test::TestRoot root;
    const QString file = root.writeFile(QStringLiteral("a"), "file a");
    const QString folder = root.file(QStringLiteral("b"));
    root.writeFile(QStringLiteral("b/inside"), "in b");

    fsc::exchange(file, folder);
    EXPECT_EQ(describe(file), QStringLiteral("folder: inside"));
    EXPECT_EQ(describe(folder), QStringLiteral("file: file a"));

    // Nothing to swap with: no name changes.
    const QString missing = root.file(QStringLiteral("missing"));
    EXPECT_EQ(errorOf([&] { fsc::exchange(folder, missing); }), ENOENT);
    EXPECT_EQ(describe(folder), QStringLiteral("file: file a"));
    EXPECT_EQ(describe(missing), QStringLiteral("nothing"));
}

TEST(FileSystemCalls, CreateExclusiveNeverWritesThroughAnExistingName)
{
    test::TestRoot root;
    const QString victim = root.writeFile(QStringLiteral("victim"), "victim");
    struct Case {
        const char* name;
        std::function<void(const QString&)> plant;
        int expected;
    };
    const Case cases[] = {
        {"free name", [](const QString&) {}, 0},
        {"leftover file",
         [&](const QString& path) { root.writeFile(QDir(root.path()).relativeFilePath(path), "left"); }, EEXIST},
        {"link to a file", [&](const QString& path) { QFile::link(victim, path); }, EEXIST},
        {"dangling link", [&](const QString& path) { QFile::link(root.file(QStringLiteral("nowhere")), path); },
         EEXIST},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name outside ASCII, to go through the path encoding both ways.
        const QString path = root.file(QStringLiteral("Größe-%1.txt").arg(++n));
        c.plant(path);
        const QString before = describe(path);
        const int error = errorOf([&] {
            UniqueFd fd = fsc::createExclusive(path, 0640, O_WRONLY);
            fsc::writeAll(fd.get(), "written", path);
            EXPECT_EQ(fd.close(), 0);
        });
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(contentOf(victim), "victim");
        if (c.expected == 0) {
            EXPECT_EQ(contentOf(path), "written");
            struct stat info {};
            ASSERT_EQ(::stat(fsc::encodePath(path).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777 & ~0640u, 0u); // never wider than asked
            EXPECT_TRUE(QDir(root.path()).entryList().contains(QFileInfo(path).fileName()));
        } else {
            EXPECT_EQ(describe(path), before);
        }
    }
}

TEST(FileSystemCalls, OpenRegularForReadingRefusesSpecialFilesAtOnce)
{
    test::TestRoot root;
    const QString regular = root.writeFile(QStringLiteral("regular"), "content");
    const QString link = root.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(regular, link));
    const QString fifo = root.file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(fsc::encodePath(fifo).constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        int expected;
    };
    const Case cases[] = {
        {"regular file", regular, 0},
        {"link to a regular file", link, 0},
        // A FIFO without a writer would block a plain open for ever.
        {"FIFO", fifo, EINVAL},
        {"device", QStringLiteral("/dev/null"), EINVAL},
        {"folder", root.path(), EISDIR},
        {"missing", root.file(QStringLiteral("missing")), ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] {
                      const UniqueFd fd = fsc::openRegularForReading(c.path);
                      char byte = 0;
                      EXPECT_EQ(::read(fd.get(), &byte, 1), 1);
                      EXPECT_EQ(byte, 'c');
                  }),
                  c.expected);
    }
}

TEST(FileSystemCalls, CopyContentCopiesEveryChunkAndMarksTheFirst)
{
    test::TestRoot root;
    // Three and a bit copy buffers, so the loop runs more than once.
    QByteArray bytes(800 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131 % 251);
    const QString source = root.writeFile(QStringLiteral("source"), bytes);
    const QString target = root.file(QStringLiteral("target"));
    const UniqueFd in = fsc::openRegularForReading(source);
    UniqueFd out = fsc::createExclusive(target, 0600, O_WRONLY);
    int marks = 0;
    fsc::copyContent(in.get(), out.get(), source, target, [&] { ++marks; });
    fsc::syncFile(out.get(), target);
    EXPECT_EQ(out.close(), 0);
    EXPECT_EQ(contentOf(target), bytes);
    EXPECT_EQ(marks, 1);

    // A write error names the target, a read error the source.
    const UniqueFd readOnly = fsc::openRegularForReading(source);
    try {
        fsc::copyContent(readOnly.get(), readOnly.get(), source, target);
        ADD_FAILURE() << "copied into a read-only descriptor";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), EBADF);
        EXPECT_EQ(error.path(), target);
    }
}

TEST(FileSystemCalls, SyncFolderReportsWhatIsNoFolder)
{
    test::TestRoot root;
    const QString file = root.writeFile(QStringLiteral("file"), "x");
    EXPECT_EQ(errorOf([&] { fsc::syncFolder(root.path()); }), 0);
    EXPECT_EQ(errorOf([&] { fsc::syncFolder(root.file(QStringLiteral("missing"))); }), ENOENT);
    EXPECT_EQ(errorOf([&] { fsc::syncFolder(file); }), ENOTDIR);
    // The quiet form is for roll-backs: it never throws.
    fsc::syncFolderQuietly(root.file(QStringLiteral("missing")));
    fsc::syncFolderQuietly(file);
}

} // namespace
} // namespace veltor
