#include "AlignmentFileFixture.h"

#include "Services/Pipeline/BGZFValidator.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

// Sets a file's modification time to the alignment file's plus `offset` seconds.
void setModifiedRelative(const QString& file, const QString& reference, int offset)
{
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(reference).constData(), &status), 0);
    struct timespec times[2]{};
    times[0] = status.st_mtim;
    times[0].tv_sec += offset;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

class BAMIndex : public test::AlignmentFileFixture {
protected:
    QString load(const QString& name)
    {
        const QString bam = root.file(QStringLiteral("data/") + name);
        writeBAM(bam, smallSAM());
        workspace->setBamFile(BAMFile(QUrl::fromLocalFile(bam), false));
        return bam;
    }

    QString lastError() const { return app->lastError().value_or(QString()); }
};

TEST_F(BAMIndex, BuildsAValidIndexBesideTheFileAndKeepsNoWorkingFolder)
{
    const QString bam = load(QStringLiteral("sample.BAM")); // upper-case extension still counts
    ASSERT_TRUE(waitFor(workspace->indexCurrentBAM()));

    const QString index = bam + QStringLiteral(".bai");
    EXPECT_TRUE(BGZFValidator::isValidBAMPair(bam, index));
    EXPECT_TRUE(workspace->bamFile()->isIndexed);
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    EXPECT_FALSE(operation.activeOperation().has_value());
    EXPECT_EQ(lastError(), QString());
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("bam-index")).isEmpty());
    EXPECT_EQ(QDir(temp + QStringLiteral("/Veltor/workflow/sample.BAM/bam-index"))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
}

// What an index already beside the file is worth: a usable one is kept as it
// is (the marker text stays), anything else is rebuilt by samtools.
struct ExistingIndexCase {
    const char* name;
    QByteArray content;
    int ageSeconds; // index time relative to the alignment file
    bool kept;
};
void PrintTo(const ExistingIndexCase& c, std::ostream* os)
{
    *os << c.name;
}

class BAMIndexExisting : public BAMIndex, public ::testing::WithParamInterface<ExistingIndexCase> {};

TEST_P(BAMIndexExisting, KeepsOnlyAUsableIndex)
{
    const ExistingIndexCase& c = GetParam();
    const QString bam = load(QStringLiteral("sample.bam"));
    const QString index = bam + QStringLiteral(".bai");
    {
        QFile file(index);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
    }
    setModifiedRelative(index, bam, c.ageSeconds);

    ASSERT_TRUE(waitFor(workspace->indexCurrentBAM()));
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    if (c.kept) {
        EXPECT_EQ(file.readAll(), c.content);
        EXPECT_FALSE(operation.lastOperationOutcome().has_value()); // no operation was opened
    } else {
        EXPECT_TRUE(BGZFValidator::isValidBAMPair(bam, index));
        EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
    }
    EXPECT_TRUE(workspace->bamFile()->isIndexed);
}

INSTANTIATE_TEST_SUITE_P(Cases, BAMIndexExisting,
                         ::testing::Values(ExistingIndexCase{"sameTimeAsFile", "marker", 0, true},
                                           ExistingIndexCase{"newerThanFile", "marker", 5, true},
                                           ExistingIndexCase{"oneSecondOlder", "marker", -1, false},
                                           ExistingIndexCase{"empty", "", 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BAMIndex, RefusesWhatItCannotIndexWithAnAlertAndNoOperation)
{
    const QString sam = root.writeFile(QStringLiteral("data/sample.sam"), smallSAM());
    workspace->setBamFile(BAMFile(QUrl::fromLocalFile(sam), false));
    ASSERT_TRUE(waitFor(workspace->indexCurrentBAM()));
    EXPECT_EQ(app->pendingErrorAlert(),
              std::optional<QString>(QStringLiteral("Indexierung wird nur für BAM/CRAM unterstützt.")));

    // A FIFO named like a BAM would leave samtools waiting for a writer.
    const QString fifo = root.file(QStringLiteral("data/pipe.bam"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    workspace->setBamFile(BAMFile(QUrl::fromLocalFile(fifo), false));
    app->setPendingErrorAlert(std::nullopt);
    ASSERT_TRUE(waitFor(workspace->indexCurrentBAM()));
    ASSERT_TRUE(app->pendingErrorAlert().has_value());
    EXPECT_TRUE(app->pendingErrorAlert()->startsWith(QStringLiteral("samtools konnte nicht gestartet werden.")));
    EXPECT_FALSE(QFileInfo::exists(fifo + QStringLiteral(".bai")));
    EXPECT_FALSE(operation.lastOperationOutcome().has_value());
}

TEST_F(BAMIndex, ASecondRequestWhileBusyDoesNothing)
{
    load(QStringLiteral("sample.bam"));
    operation.startOperation(AppSection::analyze, QStringLiteral("other"), 1, QStringLiteral("Arbeit"));
    ASSERT_TRUE(waitFor(workspace->indexCurrentBAM()));
    EXPECT_EQ(operation.activeOperation()->tag, QStringLiteral("other"));
    EXPECT_FALSE(QFileInfo::exists(workspace->bamFile()->url.toLocalFile() + QStringLiteral(".bai")));
    EXPECT_FALSE(app->pendingErrorAlert().has_value());
}

TEST_F(BAMIndex, ASuccessWithoutIndexFileFailsWithItsMessage)
{
    const QString bam = load(QStringLiteral("sample.bam"));
    ToolPaths paths = tools->tools();
    paths.samtools = root.writeFile(QStringLiteral("bin/samtools"), "#!/bin/sh\nexit 0\n", true);
    tools->setTools(paths);

    ASSERT_TRUE(waitFor(workspace->indexCurrentBAM()));
    EXPECT_EQ(lastError(),
              QStringLiteral("Indexierung wurde ohne Indexdatei beendet. Bitte Dateirechte und samtools prüfen."));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
    EXPECT_FALSE(QFileInfo::exists(bam + QStringLiteral(".bai")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("bam-index")).isEmpty());
}

TEST_F(BAMIndex, AnIndexNotMatchingTheFileIsNotPublished)
{
    // samtools "succeeds" with an index of another BAM (more references):
    // publishing it would pair the file with a wrong index.
    const QString bam = load(QStringLiteral("sample.bam"));
    const QString other = root.file(QStringLiteral("other/other.bam"));
    writeBAM(other,
             "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:100\n@SQ\tSN:chr2\tLN:100\n"
             "r1\t0\tchr2\t1\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n");
    run({samtools(), QStringLiteral("index"), other});
    ToolPaths paths = tools->tools();
    paths.samtools =
        root.writeFile(QStringLiteral("bin/samtools"),
                       "#!/bin/sh\n# index -@ N -o OUT IN\ncp '" + (other + ".bai").toUtf8() + "' \"$5\"\n", true);
    tools->setTools(paths);

    ASSERT_TRUE(waitFor(workspace->indexCurrentBAM()));
    EXPECT_FALSE(QFileInfo::exists(bam + QStringLiteral(".bai")));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));
}

TEST_F(BAMIndex, LoadingAnotherFileWhileSamtoolsRunsDropsTheResult)
{
    const QString bam = load(QStringLiteral("sample.bam"));
    ToolPaths paths = tools->tools();
    paths.samtools = root.writeFile(QStringLiteral("bin/samtools"),
                                    "#!/bin/sh\nsleep 1\nexec '" + samtools().toUtf8() + "' \"$@\"\n", true);
    tools->setTools(paths);

    const QFuture<void> work = workspace->indexCurrentBAM();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return operation.activeProcess() != nullptr || work.isFinished();
    }));
    const QString other = root.file(QStringLiteral("data/other.bam"));
    writeBAM(other, smallSAM());
    workspace->setBamFile(BAMFile(QUrl::fromLocalFile(other), false));
    ASSERT_TRUE(waitFor(work));

    EXPECT_FALSE(QFileInfo::exists(bam + QStringLiteral(".bai")));
    EXPECT_FALSE(workspace->bamFile()->isIndexed);
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::cancelled));
    EXPECT_EQ(lastError(), QString());
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("bam-index")).isEmpty());
}

TEST_F(BAMIndex, ItsRunEndsWhenTheWorkspaceGoes)
{
    load(QStringLiteral("sample.bam"));
    ToolPaths paths = tools->tools();
    paths.samtools = root.writeFile(QStringLiteral("bin/samtools"), "#!/bin/sh\nexec sleep 60\n", true);
    tools->setTools(paths);
    const QFuture<void> work = workspace->indexCurrentBAM();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return operation.activeProcess() != nullptr;
    }));
    workspace.reset(); // cancels and waits for the tool
    // The run's future ends (as cancelled) once its last continuation is dropped.
    EXPECT_TRUE(waitFor(work));
}

} // namespace
} // namespace veltor
