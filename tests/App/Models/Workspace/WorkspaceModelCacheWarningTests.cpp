#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Settings/PreferencesState.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace veltor {
namespace {

constexpr qint64 gib = 1073741824;

class CacheWarning : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace->setAppModel(&app);
        workspace->setOutputDirectory(test.file(QStringLiteral("out")));
        workspace->setTempDirectory(test.file(QStringLiteral("tmp")));
        app.prefs().setMaxCacheEnabled(true);
        app.prefs().setMaxCacheSizeGB(2);
    }

    // A size function that reports `sizes` per folder (0 for others) and
    // records the folders it was asked for.
    WorkspaceModel::DirectorySizeFunction sizes(QMap<QString, qint64> table)
    {
        return [this, table](const QString& folder) {
            std::lock_guard lock(mutex);
            measured << folder;
            return table.value(folder);
        };
    }

    // Waits for the started measurement and delivers its result.
    void finish(const std::optional<QFuture<void>>& started)
    {
        ASSERT_TRUE(started.has_value());
        QFuture<void> future = *started;
        future.waitForFinished();
        QCoreApplication::processEvents();
    }

    QStringList measuredFolders()
    {
        std::lock_guard lock(mutex);
        return measured;
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    std::unique_ptr<WorkspaceModel> workspace = std::make_unique<WorkspaceModel>(*defaults);
    std::mutex mutex;
    QStringList measured;
};

TEST_F(CacheWarning, WarnsOnlyAboveTheLimitOfBothFoldersTogether)
{
    const QString out = test.file(QStringLiteral("out"));
    const QString tmp = test.file(QStringLiteral("tmp"));
    struct Case {
        qint64 output;
        qint64 temporary;
        std::optional<QString> alert;
    };
    const Case cases[] = {
        {gib, gib, std::nullopt},                                             // exactly the limit
        {gib, gib + 1, l10n("storage.cacheWarningExceededFormat", "2.0", 2)}, // one byte more
        {3 * gib + gib / 2, 0, l10n("storage.cacheWarningExceededFormat", "3.5", 2)},
    };
    for (const Case& c : cases) {
        app.setPendingErrorAlert(std::nullopt);
        finish(workspace->checkCacheWarningThreshold(sizes({{out, c.output}, {tmp, c.temporary}})));
        EXPECT_EQ(app.pendingErrorAlert(), c.alert) << c.output + c.temporary;
    }
    EXPECT_EQ(measuredFolders().mid(0, 2), (QStringList{out, tmp})); // output folder first
    EXPECT_FALSE(l10n("storage.cacheWarningExceededFormat", "3.5", 2).contains(QStringLiteral("⟦")));
}

TEST_F(CacheWarning, EachFolderIsMeasuredOnceAndOnlyWhenPresent)
{
    const QString tmp = test.file(QStringLiteral("tmp"));
    // The output folder is the temporary folder, written differently.
    workspace->setOutputDirectory(tmp + QStringLiteral("/./"));
    finish(workspace->checkCacheWarningThreshold(sizes({{tmp, 3 * gib}})));
    EXPECT_EQ(measuredFolders(), QStringList{tmp});
    EXPECT_TRUE(app.pendingErrorAlert().has_value());

    // Without an output folder only the temporary folder is measured.
    measured.clear();
    workspace->setOutputDirectory(std::nullopt);
    finish(workspace->checkCacheWarningThreshold(sizes({})));
    EXPECT_EQ(measuredFolders(), QStringList{tmp});
}

TEST_F(CacheWarning, SwitchedOffOrWithoutApplicationModelMeasuresNothing)
{
    app.prefs().setMaxCacheEnabled(false);
    EXPECT_FALSE(workspace->checkCacheWarningThreshold(sizes({})).has_value());

    app.prefs().setMaxCacheEnabled(true);
    WorkspaceModel unlinked(*defaults);
    EXPECT_FALSE(unlinked.checkCacheWarningThreshold(sizes({})).has_value());
    EXPECT_TRUE(measuredFolders().isEmpty());
    EXPECT_FALSE(app.pendingErrorAlert().has_value());
}

TEST_F(CacheWarning, AFolderThatCannotBeMeasuredCountsAsEmpty)
{
    const QString out = test.file(QStringLiteral("out"));
    finish(workspace->checkCacheWarningThreshold([out](const QString& folder) -> qint64 {
        if (folder == out)
            throw std::runtime_error("unreadable");
        return 3 * gib;
    }));
    EXPECT_TRUE(app.pendingErrorAlert().has_value()); // the temporary folder alone exceeds the limit

    app.setPendingErrorAlert(std::nullopt);
    finish(workspace->checkCacheWarningThreshold([](const QString&) -> qint64 { throw std::runtime_error("no"); }));
    EXPECT_FALSE(app.pendingErrorAlert().has_value());
}

TEST_F(CacheWarning, AWorkspaceThatGoesAwayMidMeasurementRaisesNothing)
{
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    const std::optional<QFuture<void>> started = workspace->checkCacheWarningThreshold([&](const QString&) -> qint64 {
        entered = true;
        test::waitUntil([&] { return release.load(); });
        return 10 * gib;
    });
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return entered.load(); }));
    workspace.reset();
    release = true;
    QFuture<void> future = *started;
    future.waitForFinished();
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.pendingErrorAlert().has_value());
}

} // namespace
} // namespace veltor
