// Chain files and reference choices of the workspace model.

#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using Outcome_ = WorkspaceModel::ReferenceDownloadOutcome;

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class WorkspaceChains : public ::testing::Test {
public:
    void SetUp() override
    {
        library = test.file(QStringLiteral("library"));
        ASSERT_TRUE(QDir().mkpath(library));
        workspace.setAppModel(&app);
        workspace.setOperationModel(&operation);
        workspace.setReferenceLibraryPath(library);
    }
    QString chain() const { return library + QStringLiteral("/hg38ToHg19.over.chain.gz"); }
    QString lastError() const { return app.lastError().value_or(QString()); }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    WorkspaceModel workspace{*defaults};
    QString library;
};

TEST_F(WorkspaceChains, RemovalDeletesTheFileAndRefusesAFolderOrALinkUnderItsName)
{
    touch(chain());
    ASSERT_TRUE(workspace.chainInstalled(LiftoverDirection::hg38ToHg19));
    const qint64 counter = workspace.referenceChangeCounter();
    workspace.removeChain(LiftoverDirection::hg38ToHg19);
    EXPECT_FALSE(QFileInfo::exists(chain()));
    EXPECT_EQ(workspace.referenceChangeCounter(), counter + 1);
    EXPECT_EQ(lastError(), QString());

    // Not there: nothing happens.
    workspace.removeChain(LiftoverDirection::hg38ToHg19);
    EXPECT_EQ(workspace.referenceChangeCounter(), counter + 1);

    const QString outside = test.file(QStringLiteral("outside.chain.gz"));
    touch(outside);
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "link" : "folder");
        app.setLastError(std::nullopt);
        if (asLink)
            ASSERT_TRUE(QFile::link(outside, chain()));
        else
            ASSERT_TRUE(QDir().mkpath(chain() + QStringLiteral("/inner")));
        EXPECT_TRUE(workspace.chainInstalled(LiftoverDirection::hg38ToHg19));
        workspace.removeChain(LiftoverDirection::hg38ToHg19);
        EXPECT_TRUE(lastError().contains(QStringLiteral("Liftover-Chain konnte nicht entfernt werden")));
        EXPECT_EQ(workspace.referenceChangeCounter(), counter + 1);
        EXPECT_TRUE(QFileInfo::exists(outside));
        if (asLink)
            EXPECT_TRUE(QFileInfo(chain()).isSymLink());
        else
            EXPECT_TRUE(QFileInfo(chain() + QStringLiteral("/inner")).isDir());
        if (!asLink)
            ASSERT_TRUE(QDir(chain()).removeRecursively());
    }
}

TEST_F(WorkspaceChains, DownloadWithoutTheTransferSaysSoAndStillAnnouncesTheAttempt)
{
    std::optional<Outcome_> outcome;
    const qint64 counter = workspace.referenceChangeCounter();
    workspace.downloadChainResult(LiftoverDirection::hg19ToHg38, false, [&](Outcome_ o) { outcome = o; });
    EXPECT_EQ(outcome, Outcome_::failed);
    EXPECT_EQ(workspace.referenceChangeCounter(), counter + 1);
    EXPECT_FALSE(lastError().isEmpty());
}

TEST_F(WorkspaceChains, DownloadHandsTheChainsRequestToTheLinkAndPassesItsOutcomeOn)
{
    std::optional<WorkspaceModel::ChainDownloadRequest> seen;
    WorkspaceModel::ChainDownloadLink link;
    link.download = [&](const WorkspaceModel::ChainDownloadRequest& request, auto done) {
        seen = request;
        done(Outcome_::cancelled);
    };
    workspace.setChainDownloadLink(link);
    workspace.setLiftoverDownloadHost(QStringLiteral("mirror.test"));
    std::optional<Outcome_> outcome;
    const qint64 counter = workspace.referenceChangeCounter();
    workspace.downloadChainResult(LiftoverDirection::hg38ToHg19, true, [&](Outcome_ o) { outcome = o; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->url, QStringLiteral("https://mirror.test/goldenPath/hg38/liftOver/hg38ToHg19.over.chain.gz"));
    EXPECT_EQ(seen->destination, chain());
    EXPECT_EQ(seen->label, QStringLiteral("chain_hg38_hg19"));
    EXPECT_EQ(seen->resumeKey, QStringLiteral("dl_reference_liftover_hg38-to-hg19"));
    EXPECT_TRUE(seen->forceUpdate);
    EXPECT_EQ(outcome, Outcome_::cancelled);
    EXPECT_EQ(workspace.referenceChangeCounter(), counter + 1);

    // An unusable library root starts no transfer.
    seen.reset();
    const QString spaced = test.file(QStringLiteral("with space"));
    ASSERT_TRUE(QDir().mkpath(spaced));
    workspace.setReferenceLibraryPath(spaced);
    workspace.downloadChainResult(LiftoverDirection::hg38ToHg19, false, [&](Outcome_ o) { outcome = o; });
    EXPECT_FALSE(seen);
    EXPECT_EQ(outcome, Outcome_::failed);
}

TEST_F(WorkspaceChains, ReferenceChoicesFollowTheCandidateOrder)
{
    touch(library + QStringLiteral("/hg19.fa.gz"));
    touch(library + QStringLiteral("/GRCh37.fa"));
    EXPECT_EQ(workspace.hg19ReferenceFile(), library + QStringLiteral("/GRCh37.fa"));
    touch(library + QStringLiteral("/hs38.fa"));
    touch(library + QStringLiteral("/hg38.fa.gz"));
    EXPECT_EQ(workspace.hg38ReferenceFile(), library + QStringLiteral("/hg38.fa.gz"));

    // The loaded hg38 file's own reference wins; an hg19 file's does not.
    const QString own = test.file(QStringLiteral("own.fa"));
    touch(own);
    BAMFile bam(QUrl::fromLocalFile(test.file(QStringLiteral("s.cram"))), true);
    bam.build = VeltorBuild::hg38;
    bam.referenceFile = QUrl::fromLocalFile(own);
    workspace.setBamFile(bam);
    EXPECT_EQ(workspace.hg38ReferenceFile(), own);
    bam.build = VeltorBuild::hg19;
    workspace.setBamFile(bam);
    EXPECT_EQ(workspace.hg38ReferenceFile(), library + QStringLiteral("/hg38.fa.gz"));

    workspace.setReferenceLibraryPath(std::nullopt);
    EXPECT_EQ(workspace.hg19ReferenceFile(), std::nullopt);
    EXPECT_EQ(workspace.chainFile(LiftoverDirection::hg38ToHg19), std::nullopt);
}

} // namespace
} // namespace veltor
