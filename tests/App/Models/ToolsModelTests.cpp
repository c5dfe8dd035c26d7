#include "App/Models/ToolsModel.h"

#include "Services/Process/ProcessEnvironment.h"
#include "Services/Runtime/DefaultsStore.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace veltor;

namespace {

class ToolsFolderChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = DefaultsStore::openFile(root.file(QStringLiteral("defaults.conf")));
        model = std::make_unique<ToolsModel>(*store);
        model->setLastErrorSink([this](const QString& text) { errors.append(text); });
        model->setLogSink([this](const QString& text, LogLevel) { logLines.append(text); });
        plain = root.path() + QStringLiteral("/tools");
        ASSERT_TRUE(QDir().mkpath(plain));
    }
    void TearDown() override { ProcessEnvironment::setCustomBioToolsPath(std::nullopt); }

    test::TestRoot root;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<ToolsModel> model;
    QStringList errors;
    QStringList logLines;
    QString plain;
};

} // namespace

TEST_F(ToolsFolderChange, AcceptedFolderIsStoredHandedOnAndScanned)
{
    QSignalSpy scans(model.get(), &ToolsModel::toolStatusScanRequested);
    model->setCustomBioToolsDirectory(plain);
    EXPECT_EQ(store->value(QStringLiteral("customBioToolsDirectory")).toString(), plain);
    EXPECT_EQ(ProcessEnvironment::getCustomBioToolsPath(), plain);
    ASSERT_EQ(scans.count(), 1);
    EXPECT_EQ(scans.at(0).at(0).toString(), QStringLiteral("Tool-Pfad gewechselt"));

    // Clearing removes the stored value and still rescans.
    model->setCustomBioToolsDirectory(std::nullopt);
    EXPECT_FALSE(store->contains(QStringLiteral("customBioToolsDirectory")));
    EXPECT_EQ(scans.count(), 2);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ToolsFolderChange, RefusedWhileWorkRunsAndReportedOnce)
{
    model->setCustomBioToolsDirectory(plain);
    QSignalSpy scans(model.get(), &ToolsModel::toolStatusScanRequested);
    bool workRunning = true;
    model->setRelaunchActivityProvider([&] { return workRunning; });
    model->setCustomBioToolsDirectory(root.path() + QStringLiteral("/other"));
    EXPECT_EQ(model->customBioToolsDirectory(), plain);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines.first().startsWith(QStringLiteral("[Warnung] Der Toolordner wurde nicht gewechselt")));
    EXPECT_EQ(scans.count(), 0);

    workRunning = false;
    model->setInstalling(true);
    model->setCustomBioToolsDirectory(std::nullopt);
    EXPECT_EQ(model->customBioToolsDirectory(), plain);
    EXPECT_EQ(errors.size(), 2);
}

TEST_F(ToolsFolderChange, FolderWithBlanksIsRefusedWithItsText)
{
    model->setCustomBioToolsDirectory(plain);
    QSignalSpy scans(model.get(), &ToolsModel::toolStatusScanRequested);
    const QString spaced = root.path() + QStringLiteral("/my tools");
    model->setCustomBioToolsDirectory(spaced);
    EXPECT_EQ(model->customBioToolsDirectory(), plain);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(spaced));
    EXPECT_EQ(store->value(QStringLiteral("customBioToolsDirectory")).toString(), plain);
    EXPECT_EQ(scans.count(), 0);
}

TEST_F(ToolsFolderChange, StorageLoadsOnceInTheBackground)
{
    QSignalSpy changed(model.get(), &ToolsModel::storageChanged);
    model->loadStorageIfNeeded();
    EXPECT_TRUE(model->storageLoading());
    model->loadStorageIfNeeded(); // already loading: nothing more
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->storageLoaded(); }, 60000));
    EXPECT_FALSE(model->storageLoading());
    EXPECT_EQ(changed.count(), 2);
    model->loadStorageIfNeeded(); // already loaded: nothing
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ToolsFolderChange, DestroyingTheModelDuringALoadIsSafe)
{
    model->refreshStorage();
    model.reset();
    SUCCEED();
}

TEST(ToolsModelConda, CondaPathOnlyForAnExecutableFileInTheToolsFolder)
{
    test::TestRoot root;
    auto store = DefaultsStore::openFile(root.file(QStringLiteral("defaults.conf")));
    ToolsModel model(*store);
    const QString tools = root.file(QStringLiteral("tools"));
    ProcessEnvironment::setCustomBioToolsPath(std::nullopt);
    model.setCustomBioToolsDirectory(tools);
    ASSERT_EQ(model.effectiveToolsDirectory(), tools);
    EXPECT_EQ(model.condaBase(), tools + QStringLiteral("/conda"));
    EXPECT_FALSE(model.condaPath());

    const QString conda = tools + QStringLiteral("/conda/bin/conda");
    ASSERT_TRUE(QDir().mkpath(conda)); // a folder named like the executable
    EXPECT_FALSE(model.condaPath());
    ASSERT_TRUE(QDir().rmdir(conda));
    QFile file(conda);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    EXPECT_FALSE(model.condaPath()); // not executable
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    EXPECT_EQ(model.condaPath(), conda);
    EXPECT_TRUE(model.isCondaInstalled());
    ProcessEnvironment::setCustomBioToolsPath(std::nullopt);
}
