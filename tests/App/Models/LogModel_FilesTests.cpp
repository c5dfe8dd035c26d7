#include "App/Models/LogModel.h"

#include "Platform/PosixError.h"
#include "Services/Core/Localization.h"
#include "Services/Process/ProcessDiagnosticLogger.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/LogRetentionPolicy.h"
#include "Services/Runtime/VeltorRuntime.h"

#include "TestProcesses.h"
#include "support/SpecialFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace veltor {
namespace {

class LogFilesFixture : public ::testing::Test {
protected:
    LogFilesFixture() : m_dir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/logfiles-XXXXXX")) {}

    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }
    QString logs(const QString& name) const { return path(QStringLiteral("logs/") + name); }

    static QByteArray read(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    QString write(const QString& file, const QByteArray& contents) const
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents);
        return file;
    }
    static void setAge(const QString& file, int days)
    {
        const time_t when = time(nullptr) - time_t(days) * 86400;
        const utimbuf times{when, when};
        ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &times), 0);
    }
    static QStringList alertTexts(const QSignalSpy& spy)
    {
        QStringList texts;
        for (const QList<QVariant>& call : spy)
            texts.append(call.at(0).toString());
        return texts;
    }

    QTemporaryDir m_dir;
};

const QString session = QStringLiteral("veltor_2026-01-02_03-04-05_ABCDEF01.log");

TEST_F(LogFilesFixture, DefaultSessionFileLiesInTheApplicationLogsFolder)
{
    LogModel model;
    const QFileInfo file(model.logFileURL());
    EXPECT_EQ(file.absolutePath(), VeltorRuntime::applicationSupportDirectory() + QStringLiteral("/Veltor/logs"));
    EXPECT_TRUE(QFileInfo(file.absolutePath()).isDir()) << "created with the model";
    static const QRegularExpression name(
        QStringLiteral("^veltor_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_[0-9A-F]{8}\\.log$"));
    EXPECT_TRUE(name.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
    EXPECT_TRUE(LogRetentionPolicy::isManagedSessionLog(model.logFileURL()));
    EXPECT_EQ(model.rotationBytes(), LogModel::defaultRotationBytes);
    EXPECT_NE(LogModel().logFileURL(), model.logFileURL());
}

TEST_F(LogFilesFixture, RotatesIntoNumberedSegmentsAtTheInjectedSize)
{
    LogModel model(logs(session), 10);
    model.appendToLogFile(QStringLiteral("aaaaa"));
    model.flushLogFile();
    EXPECT_EQ(read(logs(session)), QByteArray("aaaaa\n"));
    EXPECT_FALSE(QFileInfo::exists(logs(session + QStringLiteral(".1")))) << "a missing file is not rotated";

    model.appendToLogFile(QStringLiteral("bbbbb"));
    model.appendToLogFile(QStringLiteral("ccccc"));
    model.flushLogFile();
    EXPECT_EQ(read(logs(session + QStringLiteral(".1"))), QByteArray("aaaaa\n"));
    EXPECT_EQ(read(logs(session + QStringLiteral(".2"))), QByteArray("bbbbb\n"));
    EXPECT_EQ(read(logs(session)), QByteArray("ccccc\n"));
    EXPECT_EQ(model.completeSessionLog(), QStringLiteral("aaaaa\nbbbbb\nccccc\n"));
}

TEST_F(LogFilesFixture, FillsUpToTheSizeAndNeverSplitsAHandOver)
{
    LogModel model(logs(session), 10);
    model.appendToLogFile(QStringLiteral("ab"));            // 3 bytes
    model.appendToLogFile(QStringLiteral("cdefgh"));        // 7 more: exactly 10, no rotation
    model.appendToLogFile(QStringLiteral("0123456789abc")); // longer than the size: rotate, then alone
    model.appendToLogFile(QStringLiteral("z"));
    model.flushLogFile();
    EXPECT_EQ(read(logs(session + QStringLiteral(".1"))), QByteArray("ab\ncdefgh\n"));
    EXPECT_EQ(read(logs(session + QStringLiteral(".2"))), QByteArray("0123456789abc\n"));
    EXPECT_EQ(read(logs(session)), QByteArray("z\n"));
}

TEST_F(LogFilesFixture, NextSegmentFollowsTheHighestNumberAndIgnoresStrays)
{
    write(logs(session + QStringLiteral(".2")), "2\n");
    write(logs(session + QStringLiteral(".10")), "10\n");
    write(logs(session + QStringLiteral(".old")), "stray\n");
    write(logs(session + QStringLiteral(".0")), "zero\n");
    write(logs(QStringLiteral("veltor_other.log.11")), "other\n");
    EXPECT_EQ(LogModel::sessionSegments(logs(session)),
              (QStringList{logs(session + QStringLiteral(".2")), logs(session + QStringLiteral(".10"))}));

    LogModel model(logs(session), 4);
    model.appendToLogFile(QStringLiteral("abc"));
    model.appendToLogFile(QStringLiteral("d"));
    model.flushLogFile();
    EXPECT_EQ(read(logs(session + QStringLiteral(".11"))), QByteArray("abc\n"));
    EXPECT_EQ(model.completeSessionLog(), QStringLiteral("2\n10\nabc\nd\n"));
    EXPECT_EQ(LogModel(logs(session), 0).rotationBytes(), 1);
    EXPECT_EQ(LogModel(logs(session), -5).rotationBytes(), 1);
}

TEST_F(LogFilesFixture, WriteFailureIsKeptAlertedAndThrownByFlushAndRead)
{
    // A regular file where the logs folder should be: the folder cannot be made.
    write(path(QStringLiteral("blocked")), "file\n");
    const QString file = path(QStringLiteral("blocked/logs/") + session);
    auto model = std::make_unique<LogModel>(file, 100);
    QSignalSpy alerts(model.get(), &LogModel::errorAlertRequested);

    model->log(QStringLiteral("verloren"));
    EXPECT_THROW(model->flushLogFile(), PosixError);
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !alerts.isEmpty();
    }));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alertTexts(alerts).first().startsWith(
        QStringLiteral("Protokolldatei konnte nicht vollständig geschrieben werden: ")));
    EXPECT_FALSE(alertTexts(alerts).first().endsWith(QStringLiteral(": ")));
    EXPECT_FALSE(model->consoleLines().last().text.contains(QStringLiteral("Protokolldatei")))
        << "the failure is not written to the activity log";

    // A later write succeeds, yet the first failure stays.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("blocked"))));
    model->log(QStringLiteral("geschrieben"));
    EXPECT_THROW(model->flushLogFile(), PosixError);
    EXPECT_THROW(model->completeSessionLog(), PosixError);
    EXPECT_TRUE(read(file).endsWith("] geschrieben\n"));
    EXPECT_FALSE(read(file).contains("verloren"));
    EXPECT_TRUE(model->fileWriteState()->hasFailure());
}

TEST_F(LogFilesFixture, AppenderOutlivesTheModel)
{
    LogFileAppender appender;
    std::shared_ptr<LogFileWriteState> state;
    {
        LogModel model(logs(session), 1000);
        appender = model.makeFileAppender();
        state = model.fileWriteState();
    }
    std::thread([&] { appender(QStringLiteral("vom Thread")); }).join();
    write(path(QStringLiteral("block")), "x");
    LogFileAppender failing = LogModel(path(QStringLiteral("block/x/") + session), 10).makeFileAppender();
    failing(QStringLiteral("geht nicht"));
    // Wait for both through a fresh model on the same writer queue.
    LogModel(logs(session), 1000).flushLogFile();
    QCoreApplication::processEvents(); // the alert of a gone model is simply skipped
    EXPECT_EQ(read(logs(session)), QByteArray("vom Thread\n"));
    EXPECT_FALSE(state->hasFailure());
}

TEST_F(LogFilesFixture, CompleteSessionRejectsBytesThatAreNotUtf8)
{
    write(logs(session + QStringLiteral(".1")), "gut\n");
    write(logs(session), "\xff\xfe kaputt\n");
    LogModel model(logs(session), 1000);
    try {
        model.completeSessionLog();
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileReadInapplicableStringEncoding);
    }
}

TEST_F(LogFilesFixture, CompleteSessionRefusesAFifoAmongTheSegmentsAtOnce)
{
    write(logs(session), "jetzt\n");
    const QString fifo = logs(session + QStringLiteral(".1"));
    ASSERT_TRUE(test::plantSpecialFile(test::SpecialKind::fifo, fifo));
    LogModel model(logs(session), 1000);
    test::runWithWatchdog("session log", {fifo}, [&] { EXPECT_THROW(model.completeSessionLog(), PosixError); });
}

TEST_F(LogFilesFixture, ClearStoredLogFilesKeepsThisSessionAndForeignFiles)
{
    const QStringList kept{
        write(logs(session), "current\n"),
        write(logs(session + QStringLiteral(".1")), "seg\n"),
        write(logs(session + QStringLiteral(".2")), "seg\n"),
        write(logs(QStringLiteral("veltor_process_2026-01-01_00-00-00_12345678.jsonl")), "{}\n"),
        write(logs(QStringLiteral("veltor_runtime_events.jsonl")), "{}\n"),
        write(logs(QStringLiteral("notes.log")), "mine\n"),
        write(logs(QStringLiteral(".veltor_hidden.log")), "hidden\n"),
        write(logs(QStringLiteral("veltor_x.log.txt")), "text\n"),
    };
    const QString otherTarget = write(path(QStringLiteral("elsewhere.txt")), "target\n");
    ASSERT_TRUE(QFile::link(otherTarget, logs(QStringLiteral("veltor_link.log"))));
    QDir().mkpath(logs(QStringLiteral("veltor_folder.log")));
    const QStringList removable{
        write(logs(QStringLiteral("veltor_2025-12-01_10-00-00_00000000.log")), "old\n"),
        write(logs(QStringLiteral("veltor_2025-12-01_10-00-00_00000000.log.3")), "old\n"),
    };

    LogModel model(logs(session), 1000);
    QSignalSpy alerts(&model, &LogModel::errorAlertRequested);
    QStringList removed = model.clearStoredLogFiles();
    removed.sort();
    EXPECT_EQ(removed, removable);
    EXPECT_FALSE(model.lastClearStoredLogsFailed());
    EXPECT_TRUE(alerts.isEmpty());
    for (const QString& file : kept)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo(logs(QStringLiteral("veltor_link.log"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(otherTarget));
    EXPECT_TRUE(QFileInfo(logs(QStringLiteral("veltor_folder.log"))).isDir());
}

TEST_F(LogFilesFixture, ClearStoredLogFilesReportsAnUnlistableFolder)
{
    LogModel model(path(QStringLiteral("nowhere/") + session), 1000);
    QSignalSpy alerts(&model, &LogModel::errorAlertRequested);
    EXPECT_TRUE(model.clearStoredLogFiles().isEmpty());
    EXPECT_TRUE(model.lastClearStoredLogsFailed());
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(LogFilesFixture, PruningDeletesOnlyOldSessionLogsOfOtherSessions)
{
    const QString oldOther = write(logs(QStringLiteral("veltor_2025-01-01_00-00-00_11111111.log")), "x\n");
    const QString oldOtherSegment = write(logs(QStringLiteral("veltor_2025-01-01_00-00-00_11111111.log.1")), "x\n");
    const QString recentOther = write(logs(QStringLiteral("veltor_2025-02-01_00-00-00_22222222.log")), "x\n");
    const QString oldSegmentOfThis = write(logs(session + QStringLiteral(".1")), "x\n");
    const QString oldProcessLog = write(logs(QStringLiteral("veltor_process_old.jsonl")), "{}\n");
    const QString oldForeign = write(logs(QStringLiteral("foreign.log")), "x\n");
    for (const QString& file : {oldOther, oldOtherSegment, oldSegmentOfThis, oldProcessLog, oldForeign})
        setAge(file, 40);
    setAge(recentOther, 10);

    LogModel model(logs(session), 1000);
    model.pruneOldLogFiles(30);
    EXPECT_FALSE(QFileInfo::exists(oldOther));
    EXPECT_FALSE(QFileInfo::exists(oldOtherSegment));
    for (const QString& file : {recentOther, oldSegmentOfThis, oldProcessLog, oldForeign})
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    // Without days: the stored preference, 7 when unset.
    model.pruneOldLogFiles();
    EXPECT_FALSE(QFileInfo::exists(recentOther));
    EXPECT_TRUE(QFileInfo::exists(oldSegmentOfThis));
}

// An interface that answers the save prompt and the panel as told.
struct ScriptedSave {
    LogModel::Interaction::SaveChoice choice = LogModel::Interaction::SaveChoice::cancel;
    QString target;
    QStringList shownMessages;
    QStringList offeredNames;

    LogModel::Interaction interaction()
    {
        LogModel::Interaction result;
        result.askSaveChoice = [this](const QString&, const QString& message, const QStringList& buttons) {
            EXPECT_EQ(buttons.size(), 3);
            shownMessages.append(message);
            return choice;
        };
        result.chooseSaveFile = [this](const QString& defaultName) {
            offeredNames.append(defaultName);
            return target;
        };
        return result;
    }
};

TEST_F(LogFilesFixture, SaveLogWritesTheViewOrTheFullSession)
{
    LogModel model(logs(session), 1000);
    ScriptedSave save;
    model.setInteraction(save.interaction());

    save.choice = LogModel::Interaction::SaveChoice::visibleEntries;
    save.target = path(QStringLiteral("leer.txt"));
    model.saveLog();
    EXPECT_EQ(read(save.target), QByteArray());
    ASSERT_EQ(save.offeredNames.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^veltor_log_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d\\.txt$"))
                    .match(save.offeredNames.first())
                    .hasMatch());
    EXPECT_EQ(model.consoleLines().last().message(), QStringLiteral("✅ Log gespeichert (Ansicht): leer.txt"));
    EXPECT_TRUE(save.shownMessages.first().contains(session));

    model.log(QStringLiteral("zweite Zeile"));
    const QList<LogModel::LogEntry> visible{model.consoleLines().last()};
    save.target = path(QStringLiteral("ansicht.txt"));
    model.saveLog(visible);
    EXPECT_EQ(read(save.target), visible.first().text.toUtf8());

    save.choice = LogModel::Interaction::SaveChoice::fullSession;
    save.target = path(QStringLiteral("voll.txt"));
    model.saveLog();
    EXPECT_EQ(save.offeredNames.last(), QStringLiteral("veltor_2026-01-02_03-04-05_ABCDEF01.txt"));
    EXPECT_TRUE(model.completeSessionLog().startsWith(QString::fromUtf8(read(save.target))));
    EXPECT_TRUE(read(save.target).contains("] zweite Zeile\n"));
    EXPECT_EQ(model.consoleLines().last().message(), QStringLiteral("✅ Log gespeichert (vollständig): voll.txt"));

    save.choice = LogModel::Interaction::SaveChoice::cancel;
    const qsizetype offered = save.offeredNames.size();
    model.saveLog();
    EXPECT_EQ(save.offeredNames.size(), offered);
}

TEST_F(LogFilesFixture, FullSessionAfterAWriteFailureShowsTheReadFailure)
{
    write(path(QStringLiteral("blocked")), "file\n");
    LogModel model(path(QStringLiteral("blocked/logs/") + session), 1000);
    model.log(QStringLiteral("geht verloren"));
    ScriptedSave save;
    save.choice = LogModel::Interaction::SaveChoice::fullSession;
    save.target = path(QStringLiteral("voll.txt"));
    model.setInteraction(save.interaction());
    QSignalSpy alerts(&model, &LogModel::errorAlertRequested);
    model.saveLog();
    EXPECT_TRUE(save.offeredNames.isEmpty()) << "no save panel";
    EXPECT_TRUE(alertTexts(alerts).contains(l10n(QStringLiteral("error.log.readFailed"), session)));
    EXPECT_FALSE(QFileInfo::exists(save.target));
}

TEST_F(LogFilesFixture, ExportContentJoinsTheConsoleOrReadsTheSession)
{
    LogModel model(logs(session), 1000);
    EXPECT_EQ(model.logExportContent(false), QString());
    model.log(QStringLiteral("a"));
    model.log(QStringLiteral("b"));
    const QString joined = model.consoleLines().at(0).text + u'\n' + model.consoleLines().at(1).text;
    EXPECT_EQ(model.logExportContent(false), joined);
    EXPECT_EQ(model.logExportContent(true), joined + u'\n');
}

TEST_F(LogFilesFixture, ProcessDiagnosticsReachConsoleAndFileOnce)
{
    LogModel model(logs(session), 1'000'000);
    installProcessDiagnosticSinks(model);
    ProcessDiagnosticLogger::record(
        ProcessDiagnosticRecord::started({QStringLiteral("/usr/bin/samtools"), QStringLiteral("index")}, QString(),
                                         QDateTime::currentDateTime(), QUuid::createUuid()));
    ProcessDiagnosticLogger::flush();
    const bool arrived = test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !model.consoleLines().isEmpty();
    });
    ProcessDiagnosticLogger::installUILogger({});
    ProcessDiagnosticLogger::installFileLogger({});
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(model.consoleLines().first().text.contains(QStringLiteral("samtools")));
    const QString file = model.completeSessionLog();
    EXPECT_EQ(file.count(QStringLiteral("samtools")), 1) << "the console copy is not persisted again";
}

} // namespace
} // namespace veltor
