// The pipeline model's sidecar writers: what reaches the disk and the log.

#include "App/Models/LogModel.h"
#include "App/Models/PipelineModel.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace veltor {
namespace {

class PipelineModelProvenance : public ::testing::Test {
protected:
    void SetUp() override { pipeline->setLogModel(log.get()); }
    QStringList newLines(qsizetype before) const
    {
        QStringList lines;
        for (qsizetype i = before; i < log->consoleLines().size(); ++i)
            lines << log->consoleLines()[i].message();
        return lines;
    }

    test::TestRoot root;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(root.path() + QStringLiteral("/defaults.conf"));
    std::unique_ptr<LogModel> log = std::make_unique<LogModel>(root.file(QStringLiteral("logs/session.log")));
    std::unique_ptr<PipelineModel> pipeline = std::make_unique<PipelineModel>(*defaults);
};

TEST_F(PipelineModelProvenance, InPlaceWriteLogsTheSidecarAndAFailureOnlyWarns)
{
    const QString source = root.writeFile(QStringLiteral("S1.bam"), QByteArray(10, 'b'));
    const QString artifact = root.writeFile(QStringLiteral("out/S1_chrM.bam"), "BAM");
    qsizetype before = log->consoleLines().size();
    pipeline->writeArtifactProvenance(artifact, ArtifactReuse::Kind::mtBAM, source, QStringLiteral("S1"));
    EXPECT_EQ(newLines(before), QStringList{QStringLiteral("🧾 Artefakt-Provenienz: S1_chrM.bam.veltor-artifact.json")});
    const auto record = ArtifactReuse::ArtifactProvenance::read(QUrl::fromLocalFile(artifact));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->schemaVersion, 1);
    EXPECT_EQ(record->sampleName, QStringLiteral("S1"));
    EXPECT_EQ(record->sourceFileSize, 10);
    EXPECT_LE(qAbs(record->createdAt.secsTo(QDateTime::currentDateTimeUtc())), 600);

    // The artifact's folder cannot be made (a file stands in its place).
    root.writeFile(QStringLiteral("blocker"), "file");
    before = log->consoleLines().size();
    pipeline->writeArtifactProvenance(root.file(QStringLiteral("blocker/S1_chrY.bam")), ArtifactReuse::Kind::yBAM,
                                      source, QStringLiteral("S1"));
    const QStringList lines = newLines(before);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("⚠️ Artefakt-Provenienz konnte nicht geschrieben werden: ")))
        << lines[0].toStdString();
    EXPECT_EQ(QFile(artifact).size(), 3); // the artifact itself is untouched
}

TEST_F(PipelineModelProvenance, StagedSidecarIsReturnedAndAFailureThrows)
{
    const QString staged = root.file(QStringLiteral("work/S1_EBV.vcf.gz"));
    const qsizetype before = log->consoleLines().size();
    const QString sidecar = pipeline->stageArtifactProvenance(staged, ArtifactReuse::Kind::ebvVCF,
                                                              root.file(QStringLiteral("S1.bam")), QStringLiteral("S1"));
    EXPECT_EQ(sidecar, root.file(QStringLiteral("work/S1_EBV.vcf.gz.veltor-artifact.json")));
    EXPECT_TRUE(QFile::exists(sidecar));
    EXPECT_EQ(log->consoleLines().size(), before); // the caller decides what to say

    root.writeFile(QStringLiteral("blocker"), "file");
    EXPECT_ANY_THROW(pipeline->stageArtifactProvenance(root.file(QStringLiteral("blocker/S1_EBV.vcf.gz")),
                                                       ArtifactReuse::Kind::ebvVCF, root.file(QStringLiteral("S1.bam")),
                                                       QStringLiteral("S1")));
}

} // namespace
} // namespace veltor
