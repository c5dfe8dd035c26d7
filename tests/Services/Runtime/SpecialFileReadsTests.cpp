// Special files where a store or a chosen file is expected: every reader refuses
// them at once with its own error, copies nothing from them and leaves them be.
#include "App/Settings/AppSettingsTransfer.h"
#include "Models/RunHistoryStore.h"
#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Pipeline/InterruptedRunDiscovery.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"
#include "Services/Pipeline/PipelineStepCacheStore.h"
#include "Services/Runtime/LossyJSONStorage.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Suite/Foundation/DefaultJSONImportDataLoader.h"
#include "support/SpecialFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace veltor {
namespace {

using test::SpecialKind;

// What lstat says is at `path`: the file type bits, 0 when nothing is there.
mode_t entryType(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

int expectedErrno(SpecialKind kind)
{
    switch (kind) {
    case SpecialKind::fifo:
    case SpecialKind::deviceLink: return EINVAL;
    case SpecialKind::directory: return EISDIR;
    case SpecialKind::oversized: return EFBIG;
    }
    return 0;
}

QStringList copiesBeside(const QString& path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.completeBaseName() + QStringLiteral(".corrupt-*")}, QDir::AllEntries | QDir::System);
}

RunRecord someRun()
{
    return RunRecord(QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), QStringLiteral("S1"),
                     1, 0, false, QStringLiteral("success"), RunType::alignment, {}, {}, std::nullopt);
}

class SpecialFileReads : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.path() + u'/' + name; }
    QTemporaryDir dir{VeltorRuntime::temporaryDirectory() + QStringLiteral("/special-reads-XXXXXX")};
};

TEST_F(SpecialFileReads, FileQueriesNameEachKind)
{
    for (const auto& c : test::specialFileCases) {
        const QString target = path(QStringLiteral("item"));
        ASSERT_TRUE(test::plantSpecialFile(c.kind, target, 1025)) << c.what;
        test::runWithWatchdog(c.what, {target}, [&] {
            const FileQueries::FileContent content = FileQueries::readWholeFile(target, 1024);
            EXPECT_EQ(content.error, expectedErrno(c.kind)) << c.what;
            EXPECT_TRUE(content.bytes.isEmpty()) << c.what;
            if (c.kind != SpecialKind::oversized) { // readFile reads a prefix of a regular file
                EXPECT_FALSE(FileQueries::readFile(target, 1024)) << c.what;
            }
        });
        test::removeSpecialFile(target);
    }
}

TEST_F(SpecialFileReads, RunHistoryReadsNothingAndAppendRefusesToOverwrite)
{
    const QString history = RunHistoryStore::filePath();
    const auto clean = [&] {
        test::removeSpecialFile(history);
        for (const QString& name : copiesBeside(history))
            QFile::remove(QFileInfo(history).absolutePath() + u'/' + name);
    };
    clean();
    for (const auto& c : test::specialFileCases) {
        if (c.kind == SpecialKind::oversized)
            continue; // below: it is set aside, not refused
        ASSERT_TRUE(test::plantSpecialFile(c.kind, history)) << c.what;
        const mode_t planted = entryType(history);
        test::runWithWatchdog(c.what, {history}, [&] {
            EXPECT_TRUE(RunHistoryStore::load(100).isEmpty()) << c.what;
            try {
                RunHistoryStore::append(someRun(), {}, 100);
                ADD_FAILURE() << c.what << ": appended over it";
            } catch (const PosixError& error) {
                EXPECT_EQ(error.code(), expectedErrno(c.kind)) << c.what;
                EXPECT_EQ(error.path(), history) << c.what;
            }
        });
        EXPECT_EQ(entryType(history), planted) << c.what << " was replaced";
        EXPECT_TRUE(copiesBeside(history).isEmpty()) << c.what << " was copied";
        clean();
    }
}

TEST_F(SpecialFileReads, AnOversizedRunHistoryIsSetAsideAndTheHistoryStartsAnew)
{
    const QString history = RunHistoryStore::filePath();
    test::removeSpecialFile(history);
    ASSERT_TRUE(test::plantSpecialFile(SpecialKind::oversized, history, RunHistoryStore::maximumFileBytes + 1));
    const QList<RunRecord> written = RunHistoryStore::append(someRun(), {}, 100);
    EXPECT_EQ(written.size(), 1);
    EXPECT_EQ(RunHistoryStore::load(100), written);
    const QStringList aside = copiesBeside(history);
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = QFileInfo(history).absolutePath() + u'/' + aside.first();
    EXPECT_EQ(QFileInfo(asidePath).size(), RunHistoryStore::maximumFileBytes + 1);
    QFile::remove(asidePath);
    QFile::remove(history);
}

TEST_F(SpecialFileReads, CheckpointAndManifestReadersGiveNothing)
{
    for (const auto& c : test::specialFileCases) {
        const QString checkpoint = path(QStringLiteral("S1_pipeline-checkpoint.json"));
        const QString manifest = path(QStringLiteral("manifest.json"));
        ASSERT_TRUE(test::plantSpecialFile(c.kind, checkpoint, PipelineStepCacheStore::maximumFileBytes + 1)) << c.what;
        ASSERT_TRUE(test::plantSpecialFile(c.kind, manifest, PipelineRunManifestWriter::maximumManifestBytes + 1))
            << c.what;
        test::runWithWatchdog(c.what, {checkpoint, manifest}, [&] {
            EXPECT_FALSE(readCheckpointStrictly(checkpoint)) << c.what;
            EXPECT_FALSE(PipelineRunManifestWriter::read(manifest)) << c.what;
            const PipelineStepCacheStore store(checkpoint, ArtifactValidator::live());
            EXPECT_FALSE(store.record(QStringLiteral("step"))) << c.what;
        });
        if (c.kind == SpecialKind::oversized) {
            // Renamed aside whole, so the next write cannot lose it.
            EXPECT_EQ(entryType(checkpoint), mode_t(0));
            EXPECT_EQ(copiesBeside(checkpoint).size(), 1);
        } else {
            EXPECT_NE(entryType(checkpoint), mode_t(0)) << c.what;
            EXPECT_TRUE(copiesBeside(checkpoint).isEmpty()) << c.what << " was copied";
        }
        for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            test::removeSpecialFile(path(name));
    }
}

TEST_F(SpecialFileReads, ChosenFilesAreRefusedWithTheReadersError)
{
    for (const auto& c : test::specialFileCases) {
        const QString settings = path(QStringLiteral("settings.json"));
        const QString imported = path(QStringLiteral("presets.json"));
        ASSERT_TRUE(test::plantSpecialFile(c.kind, settings, AppSettingsFileTransfer::maximumFileBytes + 1)) << c.what;
        ASSERT_TRUE(test::plantSpecialFile(c.kind, imported, DefaultJSONImportDataLoader::maximumFileBytes + 1))
            << c.what;
        test::runWithWatchdog(c.what, {settings, imported}, [&] {
            EXPECT_THROW(AppSettingsFileTransfer::read(settings), AppSettingsFileTransferError) << c.what;
            try {
                DefaultJSONImportDataLoader::readAll(imported);
                ADD_FAILURE() << c.what << " was read";
            } catch (const PosixError& error) {
                EXPECT_EQ(error.code(), expectedErrno(c.kind)) << c.what;
            }
        });
        test::removeSpecialFile(settings);
        test::removeSpecialFile(imported);
    }
}

TEST_F(SpecialFileReads, TheCorruptCopyTakesOnlyARegularFile)
{
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (const auto& c : test::specialFileCases) {
        if (c.kind == SpecialKind::oversized)
            continue; // a regular file: copied like any other
        const QString store = path(QStringLiteral("store.json"));
        ASSERT_TRUE(test::plantSpecialFile(c.kind, store)) << c.what;
        test::runWithWatchdog(c.what, {store},
                              [&] { EXPECT_FALSE(LossyJSONStorage::preserveCorruptFile(store, moment)) << c.what; });
        EXPECT_TRUE(copiesBeside(store).isEmpty()) << c.what;
        test::removeSpecialFile(store);
    }
}

} // namespace
} // namespace veltor
