#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/BAMFile.h"
#include "Services/HLA/HLATyping.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(HLATypingRequest, ReportCandidatesKeepTheGivenNameAndTheBAMsHLALAName)
{
    EXPECT_EQ(
        HLATypingRequest::reportBestguessCandidates(QStringLiteral("/o"), QStringLiteral("Probe 1"),
                                                    QStringLiteral("/d/Probe 1.sorted.bam")),
        (QStringList{QStringLiteral("/o/Probe 1_R1_bestguess.txt"), QStringLiteral("/o/Probe 1/hla/R1_bestguess.txt"),
                     QStringLiteral("/o/Probe_1/hla/R1_bestguess.txt")}));
    // Equal places stay in the list.
    EXPECT_EQ(HLATypingRequest::reportBestguessCandidates(QStringLiteral("/o/"), QStringLiteral("S"),
                                                          QStringLiteral("/d/S.bam")),
              (QStringList{QStringLiteral("/o/S_R1_bestguess.txt"), QStringLiteral("/o/S/hla/R1_bestguess.txt"),
                           QStringLiteral("/o/S/hla/R1_bestguess.txt")}));
}

class HLAReportFlag : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline.setWorkspaceModel(&workspace);
        out = test.file(QStringLiteral("out"));
        workspace.setOutputDirectory(out);
        workspace.setBamFile(
            BAMFile(QUrl::fromLocalFile(test.writeFile(QStringLiteral("d/S1.markdup.bam"), "BAM\1")), false));
        QObject::connect(&pipeline, &PipelineModel::hlaReportMissingChanged, [this] { ++notifications; });
    }

    void put(const QString& relative) { test.writeFile(QStringLiteral("out/") + relative, "x"); }
    void drop(const QString& relative) { QFile::remove(out + u'/' + relative); }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    WorkspaceModel workspace{*defaults};
    PipelineModel pipeline{*defaults};
    QString out;
    int notifications = 0;
};

TEST_F(HLAReportFlag, TrueExactlyWhenAResultLacksItsReport)
{
    struct Case {
        const char* what;
        QStringList files;
        bool missing;
    };
    const QList<Case> cases{
        {"no result, no report", {}, false},
        {"no result, report", {QStringLiteral("S1_HLA_report.html")}, false},
        {"published result without report", {QStringLiteral("S1_R1_bestguess.txt")}, true},
        {"published result with report",
         {QStringLiteral("S1_R1_bestguess.txt"), QStringLiteral("S1_HLA_report.html")},
         false},
        {"HLA*LA folder of the sample", {QStringLiteral("S1/hla/R1_bestguess.txt")}, true},
        {"other sample's result", {QStringLiteral("S2_R1_bestguess.txt")}, false},
    };
    for (const Case& c : cases) {
        for (const QString& file : c.files)
            put(file);
        pipeline.refreshHLAReportMissing();
        EXPECT_EQ(pipeline.hlaReportMissing(), c.missing) << c.what;
        for (const QString& file : c.files)
            drop(file);
    }
}

TEST_F(HLAReportFlag, FollowsTheTypedSampleNameAndTheBAMsHLALAFolder)
{
    workspace.setSampleNameOverride(QStringLiteral("Probe A"));
    put(QStringLiteral("S1_R1_bestguess.txt"));
    pipeline.refreshHLAReportMissing();
    EXPECT_FALSE(pipeline.hlaReportMissing()); // the result of another name

    // HLA*LA's own folder is named after the alignment file, whatever the typed name.
    put(QStringLiteral("S1/hla/R1_bestguess.txt"));
    pipeline.refreshHLAReportMissing();
    EXPECT_TRUE(pipeline.hlaReportMissing());
    put(QStringLiteral("Probe_A_HLA_report.html"));
    pipeline.refreshHLAReportMissing();
    EXPECT_FALSE(pipeline.hlaReportMissing());
}

TEST_F(HLAReportFlag, MissingInputsClearTheFlagAndOnlyChangesNotify)
{
    put(QStringLiteral("S1_R1_bestguess.txt"));
    pipeline.refreshHLAReportMissing();
    pipeline.refreshHLAReportMissing();
    EXPECT_TRUE(pipeline.hlaReportMissing());
    EXPECT_EQ(notifications, 1);

    workspace.setBamFile(std::nullopt);
    pipeline.refreshHLAReportMissing();
    EXPECT_FALSE(pipeline.hlaReportMissing());
    EXPECT_EQ(notifications, 2);

    workspace.setBamFile(BAMFile(QUrl::fromLocalFile(test.file(QStringLiteral("d/S1.bam"))), false));
    pipeline.refreshHLAReportMissing();
    EXPECT_TRUE(pipeline.hlaReportMissing());
    pipeline.setWorkspaceModel(nullptr);
    pipeline.refreshHLAReportMissing();
    EXPECT_FALSE(pipeline.hlaReportMissing());
}

} // namespace
} // namespace veltor
