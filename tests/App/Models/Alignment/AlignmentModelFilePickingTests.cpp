#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace veltor {
namespace {

using FASTQPairing::Read;

const QString invalidFormat =
    QStringLiteral("Ungültiges Dateiformat für FASTQ. Erwartet: .fastq, .fq, .fastq.gz, .fq.gz.");
const QString ambiguous =
    QStringLiteral("⚠ Mehrere passende FASTQ-Dateien gefunden. Gegenstück bitte eindeutig auswählen.");

class AlignmentFilePicking : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setLogModel(&log);
        model.setAppModel(&app);
    }
    QString fastq(const QString& relative) { return test.writeFile(relative, "@r\nACGT\n+\nIIII\n"); }
    QStringList messages() const
    {
        QStringList lines;
        for (const LogModel::LogEntry& entry : log.consoleLines())
            lines.append(entry.message());
        return lines;
    }
    std::optional<QString> r1() const { return model.fastqR1(); }
    std::optional<QString> r2() const { return model.fastqR2(); }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    LogModel log{test.path() + QStringLiteral("/session.log")};
    AlignmentModel model;
};

TEST_F(AlignmentFilePicking, IlluminaPairIsFilledAndLaneSplitWarned)
{
    const QString chosen = fastq(QStringLiteral("run/S_L001_R1_001.fastq.gz"));
    const QString mate = fastq(QStringLiteral("run/S_L001_R2_001.fastq.gz"));
    EXPECT_TRUE(model.selectFastq(chosen, Read::r1));
    EXPECT_EQ(r1(), chosen);
    EXPECT_EQ(r2(), mate);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("📂 FASTQ R1 geladen: S_L001_R1_001.fastq.gz")});
    EXPECT_FALSE(app.pendingErrorAlert());

    fastq(QStringLiteral("run/S_L002_R1_001.fastq.gz"));
    model.clearFastqR1();
    EXPECT_TRUE(model.selectFastq(chosen, Read::r1));
    EXPECT_EQ(r2(), mate);
    EXPECT_EQ(messages().last(),
              QStringLiteral("⚠ Lane-Split erkannt: weitere Lanes derselben Probe "
                             "(S_L002_R1_001.fastq.gz). Aligniert wird nur "
                             "S_L001_R1_001.fastq.gz; die BAM heißt S_L001.markdup.bam."));
    EXPECT_EQ(app.pendingErrorAlert(),
              l10n("fastq.laneSplit.warningFormat", QStringLiteral("S_L001_R1_001.fastq.gz"),
                   QStringLiteral("S_L002_R1_001.fastq.gz")));
}

TEST_F(AlignmentFilePicking, PairsByNameInEveryForm)
{
    struct Case {
        const char* chosen;
        const char* mate;
        std::optional<Read> read;
    };
    const Case cases[] = {
        {"reads_1.fq", "reads_2.fq", Read::r1},
        {"x.r1.FQ.GZ", "x.r2.FQ.GZ", Read::r1},
        {"x.r1.FQ.GZ", "x.r2.FQ.GZ", std::nullopt},
        {"y-1.fastq", "y-2.fastq", std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const QString folder = QStringLiteral("case%1/").arg(n++);
        const QString chosen = fastq(folder + QString::fromUtf8(c.chosen));
        const QString mate = fastq(folder + QString::fromUtf8(c.mate));
        EXPECT_TRUE(model.selectFastq(chosen, c.read));
        EXPECT_EQ(r1(), chosen);
        EXPECT_EQ(r2(), mate);
    }
}

TEST_F(AlignmentFilePicking, AmbiguousMateFillsNothing)
{
    const QString chosen = fastq(QStringLiteral("A_R1_1.fastq"));
    fastq(QStringLiteral("A_R2_1.fastq"));
    fastq(QStringLiteral("A_R1_2.fastq"));
    EXPECT_TRUE(model.selectFastq(chosen, Read::r1));
    EXPECT_EQ(r1(), chosen);
    EXPECT_FALSE(r2());
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("📂 FASTQ R1 geladen: A_R1_1.fastq"), ambiguous}));
}

TEST_F(AlignmentFilePicking, DroppedFileWithoutOrWithBothTagsGoesToR1)
{
    const QString plain = fastq(QStringLiteral("reads.fastq"));
    EXPECT_TRUE(model.selectFastq(plain));
    EXPECT_EQ(r1(), plain);
    EXPECT_FALSE(r2());

    // Tags of both reads: R1, paired by the read-1 rules.
    const QString both = fastq(QStringLiteral("B_R1_2.fastq"));
    const QString mate = fastq(QStringLiteral("B_R2_2.fastq"));
    EXPECT_TRUE(model.selectFastq(both));
    EXPECT_EQ(r1(), both);
    EXPECT_EQ(r2(), mate);
}

TEST_F(AlignmentFilePicking, DroppedR2ReplacesAnotherSamplesPairButTheR2PickerKeepsR1)
{
    const QString other = fastq(QStringLiteral("other_R1.fastq"));
    const QString r2File = fastq(QStringLiteral("x_R2.fastq"));
    const QString r1File = fastq(QStringLiteral("x_R1.fastq"));

    model.selectFastq(other, Read::r1);
    EXPECT_TRUE(model.selectFastq(r2File));
    EXPECT_EQ(r2(), r2File);
    EXPECT_EQ(r1(), r1File);
    EXPECT_EQ(messages().last(), QStringLiteral("📂 FASTQ R2 geladen: x_R2.fastq"));

    model.clearFastqR1();
    model.selectFastq(other, Read::r1);
    EXPECT_TRUE(model.selectFastq(r2File, Read::r2));
    EXPECT_EQ(r1(), other);
    EXPECT_EQ(r2(), r2File);
}

TEST_F(AlignmentFilePicking, ReselectingR1KeepsItsR2AndANewR1DropsIt)
{
    const QString chosen = fastq(QStringLiteral("s_R1.fq"));
    const QString foreign = fastq(QStringLiteral("elsewhere/t_R2.fq"));
    model.selectFastq(chosen, Read::r1);
    model.selectFastq(foreign, Read::r2);
    EXPECT_TRUE(model.selectFastq(chosen, Read::r1));
    EXPECT_EQ(r2(), foreign);

    // With an empty R2 and exactly one mate, the same R1 fills R2.
    model.clearFastqR2();
    const QString mate = fastq(QStringLiteral("s_R2.fq"));
    EXPECT_TRUE(model.selectFastq(chosen, Read::r1));
    EXPECT_EQ(r2(), mate);

    // R2 first, then an R1 without a mate: R2 goes.
    model.clearFastqR1();
    model.selectFastq(foreign, Read::r2);
    const QString lone = fastq(QStringLiteral("lone_R1.fq"));
    EXPECT_TRUE(model.selectFastq(lone, Read::r1));
    EXPECT_EQ(r1(), lone);
    EXPECT_FALSE(r2());
}

TEST_F(AlignmentFilePicking, RefusedInputsLeaveBothSlotsAndRaiseTheirAlert)
{
    const QString keptR1 = fastq(QStringLiteral("k_R1.fq"));
    const QString keptR2 = fastq(QStringLiteral("k_R2.fq"));
    model.selectFastq(keptR1, Read::r1);
    ASSERT_EQ(r2(), keptR2);
    const qsizetype logged = log.consoleLines().size();

    const QString folder = test.file(QStringLiteral("dir_R1.fastq"));
    QDir().mkpath(folder);
    const QString fifo = test.file(QStringLiteral("pipe_R1.fq"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString spaced = fastq(QStringLiteral("my data/s_R1.fq"));
    struct Case {
        QString path;
        QString alert;
    };
    const Case cases[] = {
        {fastq(QStringLiteral("sample.bam")), invalidFormat},
        {fastq(QStringLiteral("sample.txt")), invalidFormat},
        {fastq(QStringLiteral("sample.fastq.bz2")), invalidFormat},
        {spaced, l10n("path.whitespaceNotAllowedFormat", spaced)},
        {folder, l10n("fastq.input.notRegularFileFormat", folder)},
        {fifo, l10n("fastq.input.notRegularFileFormat", fifo)},
        {test.file(QStringLiteral("gone_R1.fq")), l10n("fastq.input.missingFormat", test.file("gone_R1.fq"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        app.setPendingErrorAlert(std::nullopt);
        for (const std::optional<Read> read :
             {std::optional<Read>(), std::optional<Read>(Read::r1), std::optional<Read>(Read::r2)}) {
            EXPECT_FALSE(model.selectFastq(c.path, read));
            EXPECT_EQ(r1(), keptR1);
            EXPECT_EQ(r2(), keptR2);
        }
        EXPECT_EQ(app.pendingErrorAlert(), c.alert);
    }
    EXPECT_EQ(log.consoleLines().size(), logged);
}

TEST_F(AlignmentFilePicking, ARelativePathIsStoredAbsolute)
{
    const QString chosen = fastq(QStringLiteral("rel/r_R1.fq"));
    const QString mate = fastq(QStringLiteral("rel/r_R2.fq"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(test.file(QStringLiteral("rel"))));
    const bool taken = model.selectFastq(QStringLiteral("./r_R1.fq"));
    QDir::setCurrent(previous);
    EXPECT_TRUE(taken);
    EXPECT_EQ(r1(), chosen);
    EXPECT_EQ(r2(), mate);
}

TEST_F(AlignmentFilePicking, R1ChosenAgainAsR2IsRefused)
{
    const QString chosen = fastq(QStringLiteral("same/s_R1.fq"));
    const QString alias = test.file(QStringLiteral("same/alias_R2.fq"));
    ASSERT_TRUE(QFile::link(chosen, alias));
    model.selectFastq(chosen, Read::r1);
    for (const QString& path : {chosen, alias}) {
        SCOPED_TRACE(path.toStdString());
        app.setPendingErrorAlert(std::nullopt);
        EXPECT_FALSE(model.selectFastq(path, Read::r2));
        EXPECT_EQ(r1(), chosen);
        EXPECT_FALSE(r2());
        EXPECT_EQ(app.pendingErrorAlert(), l10n("fastq.input.sameAsR1Format", path));
    }
}

TEST_F(AlignmentFilePicking, ClearingR1ClearsThePair)
{
    const QString chosen = fastq(QStringLiteral("c_R1.fq"));
    fastq(QStringLiteral("c_R2.fq"));
    model.selectFastq(chosen, Read::r1);
    ASSERT_TRUE(r2());
    model.clearFastqR2();
    EXPECT_EQ(r1(), chosen);
    EXPECT_FALSE(r2());
    model.selectFastq(chosen, Read::r1);
    ASSERT_TRUE(r2());
    model.clearFastqR1();
    EXPECT_FALSE(r1());
    EXPECT_FALSE(r2());
}

TEST_F(AlignmentFilePicking, MissingLinksChangeNoResult)
{
    AlignmentModel bare;
    const QString chosen = fastq(QStringLiteral("n_R1.fq"));
    const QString mate = fastq(QStringLiteral("n_R2.fq"));
    EXPECT_FALSE(bare.selectFastq(fastq(QStringLiteral("n.bam"))));
    EXPECT_TRUE(bare.selectFastq(chosen));
    EXPECT_EQ(bare.fastqR2(), mate);
    // Without a workspace the pickers do nothing.
    bare.pickFastqR1();
    QCoreApplication::processEvents();
    EXPECT_EQ(bare.fastqR1(), chosen);
}

TEST_F(AlignmentFilePicking, PickersAskTheWorkspacePanelAndSelectForTheirRead)
{
    WorkspaceModel workspace(*defaults);
    workspace.setAppModel(&app);
    model.setWorkspaceModel(&workspace);
    std::optional<WorkspaceModel::FilePanelRequest> shown;
    std::optional<QUrl> answer;
    int asked = 0;
    workspace.setFilePanelHook([&](const WorkspaceModel::FilePanelRequest& request, auto chosen) {
        shown = request;
        ++asked;
        chosen(answer);
    });
    const auto pick = [&](void (AlignmentModel::*picker)()) {
        const int before = asked;
        (model.*picker)();
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return asked > before;
        }));
    };

    // A name that declares R1, chosen with the R2 picker, still lands in R2.
    const QString r1File = fastq(QStringLiteral("p_R1.fq"));
    const QString r2File = fastq(QStringLiteral("p_R2.fq"));
    answer = QUrl::fromLocalFile(r1File);
    pick(&AlignmentModel::pickFastqR2);
    EXPECT_EQ(shown->message, QStringLiteral("R2 FASTQ-Datei auswählen (.fastq / .fastq.gz)"));
    EXPECT_EQ(shown->nameFilters, (QStringList{"*.fastq", "*.fq", "*.gz"}));
    EXPECT_FALSE(shown->initialDirectory);
    EXPECT_EQ(r2(), r1File);

    model.clearFastqR1();
    answer = QUrl::fromLocalFile(r1File);
    pick(&AlignmentModel::pickFastqR1);
    EXPECT_EQ(shown->message, QStringLiteral("R1 FASTQ-Datei auswählen (.fastq / .fastq.gz)"));
    EXPECT_EQ(r1(), r1File);
    EXPECT_EQ(r2(), r2File);

    // Cancelling changes nothing.
    answer.reset();
    pick(&AlignmentModel::pickFastqR1);
    EXPECT_EQ(r1(), r1File);
    EXPECT_EQ(r2(), r2File);
}

} // namespace
} // namespace veltor
