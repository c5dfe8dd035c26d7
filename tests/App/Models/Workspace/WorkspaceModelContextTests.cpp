#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppSection.h"
#include "App/Models/OperationModel.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using Record = CustomReferenceVeltorRecord;

class WorkspaceContext : public ::testing::Test {
protected:
    QString folder(const QString& name)
    {
        const QString path = test.file(name);
        QDir().mkpath(path);
        return path;
    }
    void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
};

TEST_F(WorkspaceContext, PersistsAcrossANewModelOverTheSameStore)
{
    const QString out = folder(QStringLiteral("out"));
    const QString library = folder(QStringLiteral("refs"));
    const QString tmp = folder(QStringLiteral("scratch"));
    const QUuid preset = QUuid::createUuid();
    const QList<Record> records{
        {QStringLiteral("Mein hg38"), QStringLiteral("my.fa"), QStringLiteral("hg38 / GRCh38"), 3100},
        {QStringLiteral("Alt"), QStringLiteral("old.fa"), QStringLiteral("hs37d5"), 900}};
    {
        WorkspaceModel first(*defaults);
        first.setOutputDirectory(out);
        first.setReferenceLibraryPath(library);
        first.setTempDirectory(tmp);
        first.setActivePresetId(preset);
        first.setCustomReferenceVeltorRecords(records);
        first.setProjectCustomReferenceVeltorRecords({{QStringLiteral("P"), QStringLiteral("p.fa"), {}, 1}});
    }
    WorkspaceModel second(*defaults);
    EXPECT_EQ(second.outputDirectory(), out);
    EXPECT_EQ(second.referenceLibraryPath(), library);
    EXPECT_EQ(second.tempDirectory(), tmp);
    EXPECT_EQ(second.activePresetId(), preset);
    EXPECT_EQ(second.customReferenceVeltorRecords(), records);
    EXPECT_TRUE(second.projectCustomReferenceVeltorRecords().isEmpty()); // the project's are not persisted
    // Loading a stored library runs its change steps.
    EXPECT_EQ(second.referenceChangeCounter(), 1);
    EXPECT_EQ(defaults->value(QStringLiteral("activePresetId")).toString(),
              preset.toString(QUuid::WithoutBraces).toUpper());

    // Clearing removes the keys; a later model starts without them.
    second.setOutputDirectory(std::nullopt);
    second.setActivePresetId(std::nullopt);
    EXPECT_FALSE(defaults->contains(QStringLiteral("outputDirectory")));
    EXPECT_FALSE(defaults->contains(QStringLiteral("activePresetId")));
    WorkspaceModel third(*defaults);
    EXPECT_FALSE(third.outputDirectory().has_value());
    EXPECT_FALSE(third.activePresetId().has_value());
    EXPECT_EQ(third.tempDirectory(), tmp);
}

TEST_F(WorkspaceContext, CorruptStoredValuesAreIgnored)
{
    defaults->setValue(QStringLiteral("activePresetId"), QStringLiteral("not-a-uuid"));
    defaults->setValue(QStringLiteral("customReferenceVeltors"), QByteArray("[{\"name\": 1}]"));
    WorkspaceModel workspace(*defaults);
    EXPECT_FALSE(workspace.activePresetId().has_value());
    EXPECT_TRUE(workspace.customReferenceVeltorRecords().isEmpty());
    // The stored value stays until the property is next assigned.
    EXPECT_EQ(defaults->value(QStringLiteral("activePresetId")).toString(), QStringLiteral("not-a-uuid"));
}

TEST_F(WorkspaceContext, CustomReferenceFileNameMustBeOnePlainComponent)
{
    struct Case {
        QString filename;
        bool safe;
    };
    const Case cases[] = {
        {QStringLiteral("hs38.fa"), true},
        {QStringLiteral("GRCh38_full-analysis+set.fa.gz"), true},
        {QStringLiteral("Referenz_ä.fa"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../outside.fa"), false},
        {QStringLiteral("sub/inside.fa"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("..\\win.fa"), false},
        {QStringLiteral(".hidden.fa"), false},
        {QStringLiteral("with space.fa"), false},
        {QStringLiteral("tab\t.fa"), false},
        {QStringLiteral("line\n.fa"), false},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral(".fa"), false},
        {QStringLiteral("rtl") + QChar(0x202E) + QStringLiteral("af.exe"), false}, // direction override
        {QStringLiteral("zero") + QChar(0x200B) + QStringLiteral("width.fa"), false},
        {QStringLiteral("nbsp") + QChar(0x00A0) + QStringLiteral(".fa"), false},
        {QString(256, QLatin1Char('a')), false},
        {QString(255, QLatin1Char('a')), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Record::isSafeFilename(c.filename), c.safe) << c.filename.toStdString();

    // Unsafe records never enter the model, from the user, a project or the store.
    WorkspaceModel workspace(*defaults);
    const Record good{QStringLiteral("Gut"), QStringLiteral("good.fa"), QStringLiteral("hg38 / GRCh38"), 1};
    const Record escape{QStringLiteral("Böse"), QStringLiteral("../../home/x.fa"), QStringLiteral("hg38 / GRCh38"), 1};
    workspace.setCustomReferenceVeltorRecords({escape, good});
    workspace.setProjectCustomReferenceVeltorRecords({escape});
    EXPECT_EQ(workspace.customReferenceVeltorRecords(), QList<Record>{good});
    EXPECT_TRUE(workspace.projectCustomReferenceVeltorRecords().isEmpty());
    defaults->setValue(QStringLiteral("customReferenceVeltors"), Record::encodeList({good, escape}));
    EXPECT_EQ(WorkspaceModel(*defaults).customReferenceVeltorRecords(), QList<Record>{good});
}

TEST_F(WorkspaceContext, ReferenceChoicesPutTheProjectsRecordsLast)
{
    WorkspaceModel workspace(*defaults);
    QSignalSpy changes(&workspace, &WorkspaceModel::availableRefVeltorsChanged);
    workspace.setCustomReferenceVeltorRecords(
        {{QStringLiteral("A"), QStringLiteral("a.fa"), QStringLiteral("hg38 / GRCh38"), 10},
         {QStringLiteral("Shared (user)"), QStringLiteral("shared.fa"), QStringLiteral("hg19 / GRCh37"), 20},
         {QStringLiteral("B"), QStringLiteral("b.fa"), QStringLiteral("GRCh99"), 30}});
    workspace.setProjectCustomReferenceVeltorRecords(
        {{QStringLiteral("Shared (project)"), QStringLiteral("shared.fa"), QStringLiteral("hs37d5"), 40}});
    EXPECT_EQ(changes.count(), 2);

    const QList<RefVeltor> choices = workspace.availableRefVeltors();
    ASSERT_EQ(choices.size(), 5 + 3);
    EXPECT_EQ(choices.mid(0, 5), WorkspaceModel::builtInRefVeltors());
    EXPECT_EQ(choices[0].name, QStringLiteral("GRCh38 / hg38"));
    EXPECT_EQ(choices[2].localFilename, QStringLiteral("hs38d1.fa.gz"));
    EXPECT_EQ(choices[4].build, VeltorBuild::hs37d5);
    EXPECT_EQ(choices[5].name, QStringLiteral("A"));
    EXPECT_EQ(choices[6].name, QStringLiteral("B"));
    EXPECT_EQ(choices[6].build, VeltorBuild::unknown); // no build has that raw value
    EXPECT_EQ(choices[7].name, QStringLiteral("Shared (project)"));
    EXPECT_EQ(choices[7].build, VeltorBuild::hs37d5);
    EXPECT_EQ(choices[7].url, QStringLiteral("file://shared.fa"));
    EXPECT_EQ(choices[7].localFilename, QStringLiteral("shared.fa"));
    EXPECT_EQ(choices[7].description, l10n("refs.customReferenceVeltor.description"));
    EXPECT_FALSE(choices[7].description.contains(QStringLiteral("⟦")));
}

TEST_F(WorkspaceContext, EveryAssignmentRunsItsChangeSteps)
{
    WorkspaceModel workspace(*defaults);
    const QString out = folder(QStringLiteral("out"));
    QSignalSpy outputChanges(&workspace, &WorkspaceModel::outputDirectoryChanged);
    workspace.setOutputDirectory(out);
    const QUuid outputRevision = workspace.outputDirectoryRevision();
    defaults->remove(QStringLiteral("outputDirectory"));
    workspace.setOutputDirectory(out); // same folder: no notification, new revision, written again
    EXPECT_EQ(outputChanges.count(), 1);
    EXPECT_NE(workspace.outputDirectoryRevision(), outputRevision);
    EXPECT_EQ(defaults->value(QStringLiteral("outputDirectory")).toString(), out);

    // Changing one field of the loaded file in place is a new selection.
    BAMFile bam(QUrl::fromLocalFile(out + QStringLiteral("/S1.bam")), false);
    QSignalSpy bamChanges(&workspace, &WorkspaceModel::bamFileChanged);
    workspace.setBamFile(bam);
    const QUuid selection = workspace.bamSelectionRevision();
    bam.isIndexed = true;
    workspace.setBamFile(bam);
    EXPECT_NE(workspace.bamSelectionRevision(), selection);
    workspace.setBamFile(bam); // equal value: still notifies
    EXPECT_EQ(bamChanges.count(), 3);
    EXPECT_EQ(workspace.effectiveOutputDir(), out);
}

TEST_F(WorkspaceContext, EveryNStatsAssignmentNotifiesAndTheDerivedFiguresHoldAtTheEdges)
{
    WorkspaceModel workspace(*defaults);
    QSignalSpy changes(&workspace, &WorkspaceModel::referenceNStatsChanged);
    ReferenceNStats stats;
    stats.referenceFile = QStringLiteral("GRCh38.fa");
    stats.totalBases = 1000;
    stats.nBases = 200;
    workspace.setReferenceNStats(stats);
    workspace.setReferenceNStats(stats); // equal value: still notifies
    EXPECT_EQ(changes.count(), 2);
    ASSERT_TRUE(workspace.referenceNStats());
    EXPECT_DOUBLE_EQ(workspace.referenceNStats()->nFraction(), 0.2);
    EXPECT_DOUBLE_EQ(workspace.referenceNStats()->effectiveCoverage(40, 100.0), 5.0);

    // No bases, or only N bases: no division by nothing.
    stats.totalBases = 0;
    stats.nBases = 0;
    EXPECT_EQ(stats.nFraction(), 0.0);
    EXPECT_EQ(stats.effectiveCoverage(40, 100.0), 0.0);
    stats.totalBases = 5;
    stats.nBases = 5;
    EXPECT_EQ(stats.effectiveCoverage(40, 100.0), 0.0);
}

TEST_F(WorkspaceContext, ReferenceLibraryReadinessAndRefresh)
{
    WorkspaceModel workspace(*defaults);
    const QString ready = folder(QStringLiteral("ready"));
    touch(ready + QStringLiteral("/hs38.fa"));
    touch(ready + QStringLiteral("/hs38.fa.fai"));
    touch(ready + QStringLiteral("/hs38d1.fa")); // without its index: the pair above suffices
    const QString fake = folder(QStringLiteral("fake"));
    touch(fake + QStringLiteral("/hs38.fa"));
    folder(QStringLiteral("fake/hs38.fa.fai")); // a folder is no index

    workspace.setReferenceLibraryPath(ready);
    EXPECT_TRUE(workspace.referenceVeltorReady());
    EXPECT_TRUE(workspace.referenceStatusRefreshing());
    EXPECT_EQ(workspace.referenceChangeCounter(), 1);
    QCoreApplication::processEvents(); // the status task
    EXPECT_FALSE(workspace.referenceStatusRefreshing());
    EXPECT_TRUE(workspace.lastReferenceStatusCheck().has_value());

    // The same folder again: persisted again, but no refresh.
    defaults->remove(QStringLiteral("referenceLibraryPath"));
    workspace.setReferenceLibraryPath(ready);
    EXPECT_EQ(workspace.referenceChangeCounter(), 1);
    EXPECT_FALSE(workspace.referenceStatusRefreshing());
    EXPECT_EQ(defaults->value(QStringLiteral("referenceLibraryPath")).toString(), ready);

    workspace.setReferenceLibraryPath(fake);
    EXPECT_FALSE(workspace.referenceVeltorReady());
    EXPECT_EQ(workspace.referenceChangeCounter(), 2);
    QCoreApplication::processEvents();

    // Files appearing elsewhere are announced through the counter.
    touch(fake + QStringLiteral("/hs38d1.fa"));
    touch(fake + QStringLiteral("/hs38d1.fa.fai"));
    EXPECT_FALSE(workspace.referenceVeltorReady());
    workspace.noteReferenceFilesChanged();
    EXPECT_TRUE(workspace.referenceVeltorReady());
}

TEST_F(WorkspaceContext, ReferenceLibraryStaysWhileWorkRuns)
{
    WorkspaceModel workspace(*defaults);
    OperationModel operation;
    workspace.setOperationModel(&operation);
    const QString before = folder(QStringLiteral("before"));
    const QString after = folder(QStringLiteral("after"));
    workspace.setReferenceLibraryPath(before);
    QCoreApplication::processEvents();
    ASSERT_TRUE(workspace.canChangeInstallationDirectories());

    operation.startOperation(AppSection::analyze, QStringLiteral("workflow"), 2, QStringLiteral("Läuft"));
    EXPECT_FALSE(workspace.canChangeInstallationDirectories());
    workspace.setReferenceLibraryPath(after);
    EXPECT_EQ(workspace.referenceLibraryPath(), before);
    EXPECT_EQ(defaults->value(QStringLiteral("referenceLibraryPath")).toString(), before);
    EXPECT_EQ(workspace.referenceChangeCounter(), 1);
    operation.finishOperation(QStringLiteral("workflow"));

    // Only a resume queue (seen through the relaunch snapshot) is running.
    bool resumeQueue = true;
    workspace.setRelaunchActivityProvider([&] { return resumeQueue; });
    EXPECT_FALSE(workspace.canChangeInstallationDirectories());
    resumeQueue = false;
    bool downloading = true;
    workspace.setDownloadLink({[&] { return downloading; }, {}});
    EXPECT_FALSE(workspace.canChangeInstallationDirectories());
    downloading = false;
    EXPECT_TRUE(workspace.canChangeInstallationDirectories());
    workspace.setReferenceLibraryPath(after);
    EXPECT_EQ(workspace.referenceLibraryPath(), after);
    QCoreApplication::processEvents();
}

} // namespace
} // namespace veltor
