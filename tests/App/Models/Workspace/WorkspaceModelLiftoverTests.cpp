// The VCF liftover on the workspace model, run with the real bcftools sort and
// tabix and a stand-in for the liftover plugin (tests/stand-ins/bcftools-liftover).

#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace veltor {
namespace {

const QString standInBcftools = QStringLiteral(VELTOR_STAND_INS_DIR "/bcftools-liftover/bcftools");

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The data lines of a VCF, as "CHROM:POS" entries.
QStringList records(const QString& vcf)
{
    QProcess view;
    view.start(QStringLiteral("/usr/bin/bcftools"), {QStringLiteral("view"), QStringLiteral("-H"), vcf});
    view.waitForFinished(60000);
    QStringList entries;
    for (const QString& line : QString::fromUtf8(view.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 2)
            entries << fields[0] + QLatin1Char(':') + fields[1];
    }
    return entries;
}

const QByteArray inputVCF = "##fileformat=VCFv4.2\n"
                            "##contig=<ID=chr1,length=1000>\n"
                            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
                            "chr1\t100\t.\tA\tG\t50\tPASS\t.\n"
                            "chr1\t900\t.\tC\tT\t50\tPASS\t.\n";
// chr1:0-500 of the source is chr1:1000-1500 of the target.
const QByteArray chain = "chain 1000 chr1 1000 + 0 500 chr1 5000 + 1000 1500 1\n500\n\n";

class WorkspaceLiftover : public ::testing::Test {
public:
    void SetUp() override
    {
        tabix = QStandardPaths::findExecutable(QStringLiteral("tabix"));
        if (!QFileInfo(QStringLiteral("/usr/bin/bcftools")).isExecutable() || tabix.isEmpty())
            GTEST_SKIP() << "bcftools or tabix missing";
        library = test.file(QStringLiteral("library"));
        data = test.file(QStringLiteral("data"));
        QDir().mkpath(library);
        QDir().mkpath(data);
        writeText(library + QStringLiteral("/hg38ToHg19.over.chain.gz"), chain);
        writeText(library + QStringLiteral("/hg19.fa"), ">chr1\nACGT\n");
        writeText(library + QStringLiteral("/hg38.fa"), ">chr1\nACGT\n");
        input = data + QStringLiteral("/sample.vcf");
        writeText(input, inputVCF);

        workspace->setOperationModel(&operation);
        workspace->setAppModel(&app);
        workspace->setToolsModel(&tools);
        setTools(standInBcftools, tabix);
        workspace->setReferenceLibraryPath(library);
        workspace->setLiftoverInputVCF(input);
    }

    void setTools(const std::optional<QString>& bcftools, const std::optional<QString>& tabixPath)
    {
        ToolPaths paths;
        paths.bcftools = bcftools;
        paths.tabix = tabixPath;
        tools.setTools(paths);
    }

    // Back to a complete set-up with nothing but the input beside it.
    void reset()
    {
        setTools(standInBcftools, tabix);
        writeText(library + QStringLiteral("/hg38ToHg19.over.chain.gz"), chain);
        writeText(library + QStringLiteral("/hg19.fa"), ">chr1\nACGT\n");
        writeText(input, inputVCF);
        workspace->setReferenceLibraryPath(library);
        workspace->setLiftoverInputVCF(input);
        app.setLastError(std::nullopt);
    }

    struct Result {
        bool published = false;
        bool stale = false;
    };
    Result lift(WorkspaceModel::ToolCommandRunner runner = WorkspaceModel::runWorkspaceToolCommand)
    {
        Result result;
        bool ended = false;
        QFuture<void> work = workspace->liftoverVCFUsing(std::move(runner), [&](bool published, bool stale) {
            result = {published, stale};
            ended = true;
        });
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return ended && work.isFinished();
        }));
        return result;
    }

    // Hidden files beside the input: the liftover's temporaries.
    QStringList hiddenLeftovers() const
    {
        return QDir(data)
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name)
            .filter(QRegularExpression(QStringLiteral("^\\.")));
    }
    QString lastError() const { return app.lastError().value_or(QString()); }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    OperationModel operation;
    ToolsModel tools{*defaults};
    std::unique_ptr<WorkspaceModel> workspace = std::make_unique<WorkspaceModel>(*defaults);
    QString tabix;
    QString library;
    QString data;
    QString input;
};

TEST_F(WorkspaceLiftover, PublishesTheLiftedAndRejectedVCFsEachWithItsIndex)
{
    const Result result = lift();
    ASSERT_TRUE(result.published) << lastError().toStdString();
    const QString lifted = data + QStringLiteral("/sample_hg19.vcf.gz");
    const QString rejects = data + QStringLiteral("/sample_hg19_rejected.vcf.gz");
    for (const QString& path : {lifted, lifted + ".tbi", rejects, rejects + ".tbi"})
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    EXPECT_EQ(records(lifted), QStringList{QStringLiteral("chr1:1100")});
    EXPECT_EQ(records(rejects), QStringList{QStringLiteral("chr1:900")});
    // The published index belongs to the published VCF: a region query works.
    QProcess query;
    query.start(tabix, {lifted, QStringLiteral("chr1:1000-1200")});
    ASSERT_TRUE(query.waitForFinished(60000));
    EXPECT_TRUE(query.readAllStandardOutput().contains("1100"));
    EXPECT_EQ(hiddenLeftovers(), QStringList{});
    EXPECT_EQ(operation.activeOperation(), std::nullopt);
}

TEST_F(WorkspaceLiftover, TheOtherDirectionUsesItsOwnChainAndSuffix)
{
    writeText(library + QStringLiteral("/hg19ToHg38.over.chain.gz"), chain);
    workspace->setLiftoverDirection(LiftoverDirection::hg19ToHg38);
    ASSERT_TRUE(lift().published) << lastError().toStdString();
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/sample_hg38.vcf.gz.tbi")).isFile());
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/sample_hg38_rejected.vcf.gz.tbi")).isFile());
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/sample_hg19.vcf.gz")));
}

// A second run that fails anywhere leaves the first run's pair as it was.
TEST_F(WorkspaceLiftover, AFailedRunLeavesTheEarlierResultIntact)
{
    struct Case {
        const char* name;
        std::function<void(WorkspaceLiftover&)> breakIt;
        const char* message;
    };
    const QList<Case> cases{
        {"indexing fails", [](WorkspaceLiftover& t) { t.setTools(standInBcftools, QStringLiteral("/bin/false")); },
         "Liftover-VCF-Index konnte nicht erstellt werden"},
        {"plugin fails",
         [](WorkspaceLiftover& t) { writeText(t.library + QStringLiteral("/hg38ToHg19.over.chain.gz"), "junk\n"); },
         "bcftools +liftover | bcftools sort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        ASSERT_TRUE(lift().published) << lastError().toStdString();
        const QString lifted = data + QStringLiteral("/sample_hg19.vcf.gz");
        const QStringList finals{lifted, lifted + ".tbi", data + QStringLiteral("/sample_hg19_rejected.vcf.gz"),
                                 data + QStringLiteral("/sample_hg19_rejected.vcf.gz.tbi")};
        QList<QByteArray> before;
        for (const QString& path : finals)
            before << digest(path);

        c.breakIt(*this);
        const Result second = lift();
        EXPECT_FALSE(second.published);
        EXPECT_TRUE(lastError().contains(QString::fromUtf8(c.message))) << lastError().toStdString();
        for (int i = 0; i < finals.size(); ++i)
            EXPECT_EQ(digest(finals[i]), before[i]) << finals[i].toStdString();
        EXPECT_EQ(hiddenLeftovers(), QStringList{});
    }
}

TEST_F(WorkspaceLiftover, MissingPiecesAreReportedInOrderBeforeAnythingRuns)
{
    struct Case {
        const char* name;
        std::function<void(WorkspaceLiftover&)> arrange;
        const char* message;
    };
    const QList<Case> cases{
        {"no tools and no input",
         [](WorkspaceLiftover& t) {
             t.setTools(std::nullopt, std::nullopt);
             t.workspace->setLiftoverInputVCF(std::nullopt);
         },
         "bcftools fehlt im aktuellen Tools-Pfad"},
        {"no input", [](WorkspaceLiftover& t) { t.workspace->setLiftoverInputVCF(std::nullopt); },
         "Keine VCF-Datei ausgewählt"},
        {"no library folder", [](WorkspaceLiftover& t) { t.workspace->setReferenceLibraryPath(std::nullopt); },
         "Erwartet: Referenzbibliothek nicht gesetzt."},
        {"no target reference", [](WorkspaceLiftover& t) { QFile::remove(t.library + QStringLiteral("/hg19.fa")); },
         "Ziel-Referenzgenom fehlt für hg38 → hg19"},
        {"no tabix", [](WorkspaceLiftover& t) { t.setTools(standInBcftools, std::nullopt); }, "tabix fehlt."},
        {"no contig lines",
         [](WorkspaceLiftover& t) {
             writeText(t.input, "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n");
         },
         "keine Contigs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.arrange(*this);
        EXPECT_FALSE(lift().published);
        EXPECT_TRUE(lastError().contains(QString::fromUtf8(c.message))) << lastError().toStdString();
        const QStringList written = QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(written, QStringList{QStringLiteral("sample.vcf")});
    }
}

TEST_F(WorkspaceLiftover, AnInputChangedOnDiskDuringThePipelineMakesTheRunStale)
{
    const QString path = input;
    auto runner = [path](const QStringList& command, const CancellationToken& token,
                         const ProcessRunner::ProcessRef& processRef) {
        ProcessRunner::Result result = WorkspaceModel::runWorkspaceToolCommand(command, token, processRef);
        if (command.value(2).contains(QStringLiteral("+liftover"))) {
            QFile file(path);
            if (file.open(QIODevice::Append))
                file.write("chr1\t200\t.\tA\tT\t50\tPASS\t.\n");
        }
        return result;
    };
    const Result result = lift(runner);
    EXPECT_FALSE(result.published);
    EXPECT_TRUE(result.stale);
    EXPECT_EQ(lastError(), QString());
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/sample_hg19.vcf.gz")));
    EXPECT_EQ(hiddenLeftovers(), QStringList{});
}

} // namespace
} // namespace veltor
