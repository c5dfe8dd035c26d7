#include "AlignmentFileFixture.h"

#include "Services/Alignment/AlignmentFileChoice.h"
#include "support/TestCaseNames.h"

#include <QFutureWatcher>

#include <sys/stat.h>

namespace veltor {
namespace {

using Outcome_ = OperationModel::OperationOutcome;

class BAMLoading : public test::AlignmentFileFixture {
protected:
    QString makeBAM(const QString& name, bool indexed)
    {
        const QString bam = root.file(QStringLiteral("data/") + name);
        writeBAM(bam, smallSAM());
        if (indexed)
            run({samtools(), QStringLiteral("index"), bam});
        return bam;
    }

    // Installs a samtools wrapper that runs `script` (a shell body) first.
    void wrapSamtools(const QByteArray& body)
    {
        ToolPaths paths = tools->tools();
        paths.samtools = root.writeFile(QStringLiteral("bin/samtools-wrap"), "#!/bin/sh\n" + body, true);
        tools->setTools(paths);
    }

    std::optional<QString> alert() const { return app->pendingErrorAlert(); }
    QString lastError() const { return app->lastError().value_or(QString()); }
};

// ---- Chosen-file check ----------------------------------------------------------------------------

TEST_F(BAMLoading, ExtensionCheckAcceptsByLowerCasedNameAndNamesTheExpectedFormats)
{
    const QStringList alignment = AlignmentFileChoice::alignmentExtensions();
    const QString type = AlignmentFileChoice::alignmentTypeName();
    EXPECT_TRUE(
        workspace->validateFileExtension(QUrl::fromLocalFile(QStringLiteral("/d/Sample.BAM")), alignment, type));
    EXPECT_TRUE(workspace->validateFileExtension(
        QUrl::fromLocalFile(QStringLiteral("/d/x.vcf.gz")),
        {QStringLiteral("vcf"), QStringLiteral("vcf.gz"), QStringLiteral("bcf"), QStringLiteral("bcf.gz")},
        QStringLiteral("VCF")));
    EXPECT_FALSE(alert());

    EXPECT_FALSE(
        workspace->validateFileExtension(QUrl::fromLocalFile(QStringLiteral("/d/reads.txt")), alignment, type));
    EXPECT_EQ(alert(), QStringLiteral("Ungültiges Dateiformat für BAM / CRAM / SAM. Erwartet: .bam, .cram, .sam."));
    EXPECT_FALSE(app->lastError());
}

TEST_F(BAMLoading, ExtensionCheckRefusesWhitespaceAsWrittenOrResolved)
{
    const QStringList alignment = AlignmentFileChoice::alignmentExtensions();
    const QString type = AlignmentFileChoice::alignmentTypeName();
    operation.startOperation(AppSection::analyze, QStringLiteral("busy"), 1, QStringLiteral("Arbeit"));

    const QString blank = root.file(QStringLiteral("my data/x.bam"));
    EXPECT_FALSE(workspace->validateFileExtension(QUrl::fromLocalFile(blank), alignment, type));
    EXPECT_TRUE(lastError().contains(blank)) << lastError().toStdString();

    // Only the resolved form holds the blank: a plain folder name linking into it.
    QDir().mkpath(root.file(QStringLiteral("my data")));
    ASSERT_TRUE(QFile::link(root.file(QStringLiteral("my data")), root.file(QStringLiteral("plain"))));
    app->setLastError(std::nullopt);
    const QString viaLink = root.file(QStringLiteral("plain/x.bam"));
    EXPECT_FALSE(workspace->validateFileExtension(QUrl::fromLocalFile(viaLink), alignment, type));
    EXPECT_TRUE(lastError().contains(viaLink)) << lastError().toStdString();

    operation.finishOperation(QStringLiteral("busy"));
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::failed));

    // A URL that is no file URL is judged by its name alone.
    EXPECT_TRUE(
        workspace->validateFileExtension(QUrl(QStringLiteral("https://example.org/a%20b/x.bam")), alignment, type));
}

// ---- Loading ------------------------------------------------------------------------------------------

TEST_F(BAMLoading, LoadClearsTheLogAndLeavesExactlyTheTwoLoadLines)
{
    const QString bam = makeBAM(QStringLiteral("S1.bam"), false);
    log.log(QStringLiteral("earlier line"));
    workspace->setEffectiveCoverageLogged(true);
    app->setLastError(QStringLiteral("old"));
    const QFuture<void> read = workspace->loadBAMFile(QUrl::fromLocalFile(bam));

    EXPECT_EQ(messages(),
              (QStringList{QStringLiteral("📂 BAM/CRAM geladen: S1.bam"),
                           QStringLiteral("Metadatenprüfung läuft im Hintergrund…")}));
    ASSERT_TRUE(workspace->bamFile());
    EXPECT_EQ(*workspace->bamFile(), BAMFile(QUrl::fromLocalFile(bam), false));
    EXPECT_FALSE(workspace->effectiveCoverageLogged());
    EXPECT_FALSE(app->lastError());
    ASSERT_TRUE(waitFor(read));
}

TEST_F(BAMLoading, CRAMFlagFollowsTheLowerCasedExtension)
{
    for (const auto& [name, cram] :
         {std::pair{"a.CRAM", true}, std::pair{"b.cram", true}, std::pair{"c.bam", false}, std::pair{"d.sam", false}}) {
        const QString path = root.writeFile(QStringLiteral("k/") + QString::fromLatin1(name), "x");
        const QFuture<void> read = workspace->loadBAMFile(QUrl::fromLocalFile(path));
        ASSERT_TRUE(workspace->bamFile()) << name;
        EXPECT_EQ(workspace->bamFile()->isCRAM, cram) << name;
        ASSERT_TRUE(waitFor(read));
    }
}

TEST_F(BAMLoading, LoadWhileAnOperationRunsChangesNothing)
{
    const QString bam = makeBAM(QStringLiteral("S1.bam"), false);
    operation.startOperation(AppSection::analyze, QStringLiteral("busy"), 1, QStringLiteral("Arbeit"));
    log.log(QStringLiteral("earlier line"));
    EXPECT_TRUE(workspace->loadBAMFile(QUrl::fromLocalFile(bam)).isFinished());
    EXPECT_FALSE(workspace->bamFile());
    EXPECT_EQ(messages(), QStringList{QStringLiteral("earlier line")});
}

TEST_F(BAMLoading, LoadClearsALeftoverCancelFlagBeforeTheNameIsTested)
{
    operation.startOperation(AppSection::analyze, QStringLiteral("cancelled"), 1, QStringLiteral("Arbeit"));
    operation.cancelCurrentOperation();
    operation.finishOperation(QStringLiteral("cancelled"), Outcome_::cancelled);
    if (!operation.isCancelling())
        GTEST_SKIP() << "the operation model clears the flag itself when finishing";
    workspace->loadBAMFile(QUrl::fromLocalFile(QStringLiteral("/d/reads.txt")));
    EXPECT_FALSE(operation.isCancelling());
    EXPECT_FALSE(workspace->bamFile());
}

// A special file named like an alignment file must be refused before anything
// changes and before samtools could block on it.
struct SpecialFileCase {
    const char* name;
    std::function<QString(test::TestRoot&)> make;
};

void PrintTo(const SpecialFileCase& value, std::ostream* out)
{
    *out << value.name;
}

class BAMLoadingSpecialFile : public BAMLoading, public ::testing::WithParamInterface<SpecialFileCase> {};

TEST_P(BAMLoadingSpecialFile, IsRefusedAtOnceWithAClearMessage)
{
    const BAMFile before(QUrl::fromLocalFile(QStringLiteral("/d/previous.bam")), false);
    workspace->setBamFile(before);
    const QString path = GetParam().make(root);
    const QFuture<void> read = workspace->loadBAMFile(QUrl::fromLocalFile(path));
    EXPECT_TRUE(read.isFinished());
    EXPECT_EQ(workspace->bamFile(), std::optional<BAMFile>(before));
    ASSERT_TRUE(alert());
    EXPECT_TRUE(alert()->contains(path)) << alert()->toStdString();
    EXPECT_FALSE(operation.activeOperation());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BAMLoadingSpecialFile,
    ::testing::Values(SpecialFileCase{"fifo",
                                      [](test::TestRoot& root) {
                                          const QString path = root.file(QStringLiteral("fifo.bam"));
                                          ::mkfifo(QFile::encodeName(path).constData(), 0600);
                                          return path;
                                      }},
                      SpecialFileCase{"folder",
                                      [](test::TestRoot& root) {
                                          const QString path = root.file(QStringLiteral("folder.cram"));
                                          QDir().mkpath(path);
                                          return path;
                                      }},
                      SpecialFileCase{"dangling link",
                                      [](test::TestRoot& root) {
                                          const QString path = root.file(QStringLiteral("gone.bam"));
                                          QFile::link(root.file(QStringLiteral("nowhere.bam")), path);
                                          return path;
                                      }},
                      SpecialFileCase{"link to a device",
                                      [](test::TestRoot& root) {
                                          const QString path = root.file(QStringLiteral("device.bam"));
                                          QFile::link(QStringLiteral("/dev/zero"), path);
                                          return path;
                                      }}),
    test::NamedCase{});

TEST_F(BAMLoading, LoadingTwoFilesQuicklyReadsOnlyTheSecond)
{
    const QString first = makeBAM(QStringLiteral("A.bam"), false);
    const QString second = makeBAM(QStringLiteral("B.bam"), false);
    const QFuture<void> readA = workspace->loadBAMFile(QUrl::fromLocalFile(first));
    const QFuture<void> readB = workspace->loadBAMFile(QUrl::fromLocalFile(second));
    ASSERT_TRUE(waitFor(readA));
    ASSERT_TRUE(waitFor(readB));
    EXPECT_FALSE(loggedLine(QStringLiteral("✅ BAM-Metadaten geprüft: A.bam"))) << dump().toStdString();
    EXPECT_TRUE(loggedLine(QStringLiteral("✅ BAM-Metadaten geprüft: B.bam"))) << dump().toStdString();
}

TEST_F(BAMLoading, ClearingThenLoadingTheSameFileGivesANewRevisionAndANewRead)
{
    const QString bam = makeBAM(QStringLiteral("S1.bam"), false);
    ASSERT_TRUE(waitFor(workspace->loadBAMFile(QUrl::fromLocalFile(bam))));
    const QUuid first = workspace->bamSelectionRevision();
    workspace->setEffectiveCoverageLogged(true);
    workspace->clearBAMFile();
    EXPECT_FALSE(workspace->bamFile());
    EXPECT_FALSE(workspace->effectiveCoverageLogged());
    EXPECT_FALSE(workspace->referenceNStats());
    ASSERT_TRUE(waitFor(workspace->loadBAMFile(QUrl::fromLocalFile(bam))));
    EXPECT_NE(workspace->bamSelectionRevision(), first);
    EXPECT_TRUE(loggedLine(QStringLiteral("✅ BAM-Metadaten geprüft: S1.bam"))) << dump().toStdString();
}

TEST_F(BAMLoading, PickedFileIsCheckedAndLoaded)
{
    const QString bam = makeBAM(QStringLiteral("S1.bam"), false);
    std::optional<WorkspaceModel::FilePanelRequest> asked;
    QUrl answer = QUrl::fromLocalFile(root.writeFile(QStringLiteral("d/reads.txt"), "x"));
    workspace->setFilePanelHook(
        [&](const WorkspaceModel::FilePanelRequest& request, std::function<void(std::optional<QUrl>)> chosen) {
            asked = request;
            chosen(answer);
        });
    ASSERT_TRUE(waitFor(workspace->pickBAMFile()));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->message, QStringLiteral("BAM, CRAM oder SAM Datei auswählen (.bam / .cram / .sam)"));
    EXPECT_FALSE(workspace->bamFile());
    EXPECT_TRUE(alert());

    answer = QUrl::fromLocalFile(bam);
    ASSERT_TRUE(waitFor(workspace->pickBAMFile()));
    ASSERT_TRUE(workspace->bamFile());
    EXPECT_EQ(workspace->bamFile()->url, QUrl::fromLocalFile(bam));
    EXPECT_TRUE(loggedLine(QStringLiteral("✅ BAM-Metadaten geprüft: S1.bam"))) << dump().toStdString();
}

// ---- Adoption -------------------------------------------------------------------------------------------

TEST_F(BAMLoading, AdoptionInsideAnOperationReadsUnderItAndKeepsTheLog)
{
    const QString bam = makeBAM(QStringLiteral("S1.markdup.bam"), true);
    log.log(QStringLiteral("alignment line"));
    operation.startOperation(AppSection::fastq, QStringLiteral(""), 8, QStringLiteral("Alignment"));
    const std::optional<OperationModel::ProgressOwner> owner = operation.currentProgressOwner();
    const QFuture<void> read = workspace->adoptAlignedBAM(QUrl::fromLocalFile(bam));
    ASSERT_TRUE(waitFor(read));
    EXPECT_TRUE(loggedLine(QStringLiteral("alignment line")));
    EXPECT_TRUE(loggedLine(QStringLiteral("📂 BAM übernommen: S1.markdup.bam")));
    EXPECT_TRUE(loggedLine(QStringLiteral("✅ BAM-Metadaten geprüft: S1.markdup.bam"))) << dump().toStdString();
    // The read joined the caller's operation instead of opening its own.
    EXPECT_EQ(operation.currentProgressOwner(), owner);
    EXPECT_TRUE(operation.activeProcesses().isEmpty());
    ASSERT_TRUE(workspace->bamFile());
    EXPECT_TRUE(workspace->bamFile()->isIndexed);
}

TEST_F(BAMLoading, AdoptionWithoutAnOperationReturnsAtOnce)
{
    const QString bam = makeBAM(QStringLiteral("S1.bam"), false);
    const QFuture<void> read = workspace->adoptAlignedBAM(QUrl::fromLocalFile(bam));
    EXPECT_FALSE(read.isFinished()); // the read is a detached task
    ASSERT_TRUE(workspace->bamFile());
    ASSERT_TRUE(waitFor(read));
    EXPECT_TRUE(loggedLine(QStringLiteral("✅ BAM-Metadaten geprüft: S1.bam"))) << dump().toStdString();
    EXPECT_EQ(operation.lastOperationOutcome(), std::optional<Outcome_>(Outcome_::success));
}

// ---- Tools folder ------------------------------------------------------------------------------------

TEST_F(BAMLoading, ToolsFolderPanelRespectsRunningWork)
{
    bool downloading = true;
    workspace->setDownloadLink({[&] { return downloading; }, {}});
    int panels = 0;
    std::function<void(std::optional<QString>)> answer;
    workspace->setFolderPanelHook([&](const QString& message, std::function<void(std::optional<QString>)> chosen) {
        ++panels;
        EXPECT_FALSE(message.isEmpty());
        answer = std::move(chosen);
    });
    const QString folder = root.file(QStringLiteral("tools"));
    QDir().mkpath(folder);

    workspace->selectBioToolsDirectory(); // a download runs: no panel
    EXPECT_EQ(panels, 0);

    downloading = false;
    workspace->selectBioToolsDirectory();
    ASSERT_EQ(panels, 1);
    answer(folder);
    downloading = true; // started after the confirmation, before the task ran
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(tools->customBioToolsDirectory(), std::nullopt);

    downloading = false;
    workspace->selectBioToolsDirectory();
    ASSERT_EQ(panels, 2);
    answer(folder);
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return tools->customBioToolsDirectory() == std::optional<QString>(folder);
    }));
}

} // namespace
} // namespace veltor
