#include "App/Models/LogModel.h"

#include "Services/Core/Localization.h"
#include "Services/Runtime/VeltorRuntime.h"

#include "TestProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltor {
namespace {

class DiagnosticBundleFixture : public ::testing::Test {
protected:
    DiagnosticBundleFixture() : m_dir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/logbundle-XXXXXX"))
    {
        QDir().mkpath(path(QStringLiteral("target")));
    }

    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    // Runs one export with `folder` as the panel's answer; returns the finished
    // signal's folder (empty for none) and records what was revealed.
    QString exportWith(LogModel& model, const QString& folder)
    {
        LogModel::Interaction interaction;
        interaction.chooseFolder = [this, folder](const QString& confirm) {
            confirmLabels.append(confirm);
            return folder;
        };
        interaction.reveal = [this](const QString& shown) { revealed.append(shown); };
        model.setInteraction(interaction);
        QSignalSpy finished(&model, &LogModel::diagnosticBundleExportFinished);
        model.exportDiagnosticBundle();
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !finished.isEmpty();
        }));
        return finished.isEmpty() ? QString() : finished.first().first().toString();
    }

    static QJsonObject manifest(const QString& bundle)
    {
        QFile file(bundle + QStringLiteral("/manifest.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    QTemporaryDir m_dir;
    QStringList confirmLabels;
    QStringList revealed;
};

TEST_F(DiagnosticBundleFixture, ExportsTheThreeLogsIntoANewFolderEachTime)
{
    LogModel model(path(QStringLiteral("logs/veltor_2026-01-02_03-04-05_ABCDEF01.log")), 1000);
    model.log(QStringLiteral("[Fehler] etwas"));
    QSignalSpy alerts(&model, &LogModel::errorAlertRequested);

    const QString first = exportWith(model, path(QStringLiteral("target")));
    const QString second = exportWith(model, path(QStringLiteral("target")));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(confirmLabels.first(), l10n(QStringLiteral("logs.diagnostics.export")));
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(path(QStringLiteral("target"))).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("Veltor-Diagnostics-")));
    EXPECT_EQ(QFileInfo(first).fileName().size(), QStringLiteral("Veltor-Diagnostics-").size() + 36);
    EXPECT_EQ(revealed, (QStringList{first, second}));
    EXPECT_TRUE(alerts.isEmpty());

    QStringList roles;
    for (const QJsonValue& file : manifest(first).value(QStringLiteral("files")).toArray())
        roles.append(file.toObject().value(QStringLiteral("role")).toString());
    roles.removeDuplicates();
    EXPECT_TRUE(roles.contains(QStringLiteral("session")));
    EXPECT_TRUE(QFileInfo::exists(first + QStringLiteral("/session-0.log")))
        << "the session was flushed before the snapshot";
    const QJsonArray errors = manifest(first).value(QStringLiteral("errors")).toArray();
    EXPECT_FALSE(errors.contains(QStringLiteral("session: write failure before snapshot")));
}

TEST_F(DiagnosticBundleFixture, CancelledPanelDoesNothing)
{
    LogModel model(path(QStringLiteral("logs/veltor_2026-01-02_03-04-05_ABCDEF01.log")), 1000);
    QSignalSpy alerts(&model, &LogModel::errorAlertRequested);
    EXPECT_EQ(exportWith(model, QString()), QString());
    EXPECT_TRUE(QDir(path(QStringLiteral("target"))).isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(DiagnosticBundleFixture, SessionWriteFailureGoesFirstIntoTheManifest)
{
    QFile blocker(path(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogModel model(path(QStringLiteral("blocked/logs/veltor_2026-01-02_03-04-05_ABCDEF01.log")), 1000);
    model.log(QStringLiteral("verloren"));
    const QString bundle = exportWith(model, path(QStringLiteral("target")));
    ASSERT_FALSE(bundle.isEmpty());
    const QJsonArray errors = manifest(bundle).value(QStringLiteral("errors")).toArray();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.first().toString(), QStringLiteral("session: write failure before snapshot"));
}

TEST_F(DiagnosticBundleFixture, ExporterFailureShowsOnlyTheGenericAlert)
{
    LogModel model(path(QStringLiteral("logs/veltor_2026-01-02_03-04-05_ABCDEF01.log")), 1000);
    QSignalSpy alerts(&model, &LogModel::errorAlertRequested);
    EXPECT_EQ(exportWith(model, path(QStringLiteral("does-not-exist"))), QString());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().first().toString(), l10n(QStringLiteral("logs.diagnostics.failed")));
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(model.consoleLines().isEmpty());
}

TEST_F(DiagnosticBundleFixture, DestroyingTheModelMidExportWaitsAndReportsNothing)
{
    QStringList alerts;
    {
        LogModel model(path(QStringLiteral("logs/veltor_2026-01-02_03-04-05_ABCDEF01.log")), 1000);
        LogModel::Interaction interaction;
        interaction.chooseFolder = [this](const QString&) { return path(QStringLiteral("target")); };
        interaction.reveal = [this](const QString& shown) { revealed.append(shown); };
        model.setInteraction(interaction);
        QObject::connect(&model, &LogModel::errorAlertRequested,
                         [&alerts](const QString& text) { alerts.append(text); });
        model.exportDiagnosticBundle();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
    // The work itself finished before the model went: one complete bundle.
    const QStringList bundles = QDir(path(QStringLiteral("target"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(bundles.size(), 1);
    EXPECT_TRUE(
        QFileInfo::exists(path(QStringLiteral("target/")) + bundles.first() + QStringLiteral("/manifest.json")));
}

} // namespace
} // namespace veltor
