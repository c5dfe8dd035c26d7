// The optional classification of the EBV reads with real samtools on a tiny
// BAM and the Kraken2/Bracken stand-ins in their modes.

#include "Services/VariantCalling/EBV/KrakenBrackenClassification.h"

#include "EBVTestData.h"
#include "Services/Core/Error.h"
#include "Services/Runtime/FileError.h"
#include "support/ProcessMarkers.h"
#include "support/TestCaseNames.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace veltor {
namespace {

namespace kb = KrakenBrackenClassification;
namespace data = test::ebv;

class Classification : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!data::haveTools())
            GTEST_SKIP() << "samtools/bcftools/tabix/mosdepth not installed";
        sample = data::makeSample(root, QStringLiteral("in"));
        database = data::makeDatabase(root, QStringLiteral("db"));
    }

    kb::Request request() const
    {
        kb::Request r;
        r.kraken2 = data::kraken2StandIn();
        r.bracken = data::brackenStandIn();
        r.database = database;
        r.alignment = sample.bam;
        r.reference = sample.reference;
        r.contig = sample.ebvContig;
        r.samtools = data::tool("samtools");
        r.tempDirectory = root.file(QStringLiteral("tmp"));
        r.stem = QStringLiteral("sample_EBV");
        r.threads = [] { return 2; };
        return r;
    }

    kb::Result run(const kb::Request& r, const CancellationToken& token = CancellationToken())
    {
        const kb::ToolRunner runTool = [&](const PipelineCommand& command) {
            commands.append(command);
            ProcessRunner::Options options;
            options.environment = environment; // the stand-ins' modes
            return ProcessRunner::run(command.arguments, token, options);
        };
        return kb::run(
            r, runTool, [&] { token.throwIfCancelled(); }, [&](const QString& line) { log.append(line); });
    }

    // Everything left under the classification's part of the temporary folder.
    QStringList leftovers() const
    {
        QStringList files;
        QDirIterator it(root.file(QStringLiteral("tmp")), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("ebv-classification/")))
                files.append(path);
        }
        return files;
    }

    test::TestRoot root;
    data::Sample sample;
    QString database;
    QList<PipelineCommand> commands;
    QStringList log;
    QMap<QString, QString> environment;
};

TEST_F(Classification, WithoutKraken2OrDatabaseNothingRunsAndTheStatusSaysWhy)
{
    kb::Request noTool = request();
    noTool.kraken2.reset();
    const kb::Result a = run(noTool);
    EXPECT_EQ(a,
              (kb::Result{std::nullopt, std::nullopt, QStringLiteral("übersprungen: Kraken2 ist nicht installiert"),
                          QStringLiteral("übersprungen: Kraken2 wurde nicht ausgeführt")}));
    kb::Request noDatabase = request();
    noDatabase.database.reset();
    const kb::Result b = run(noDatabase);
    EXPECT_EQ(b.kraken2Status,
              QStringLiteral("übersprungen: keine Kraken2-Datenbank gefunden (KRAKEN2_DB oder "
                             "Referenzbibliothek/Kraken2*)"));
    EXPECT_EQ(b.brackenStatus, QStringLiteral("übersprungen: Kraken2 wurde nicht ausgeführt"));
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("ℹ️ Kraken2 übersprungen: Tool fehlt."),
                           QStringLiteral("ℹ️ Kraken2 übersprungen: KRAKEN2_DB/Referenzdatenbank fehlt.")}));
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("tmp/Veltor"))));
}

TEST_F(Classification, SuccessReturnsReportAndTableInTheKeptWorkingFolder)
{
    const kb::Result result = run(request());
    ASSERT_TRUE(result.krakenReport && result.brackenOutput) << log.join('\n').toStdString();
    EXPECT_EQ(result.kraken2Status, QStringLiteral("ausgeführt"));
    EXPECT_EQ(result.brackenStatus, QStringLiteral("ausgeführt"));
    EXPECT_TRUE(result.krakenReport->endsWith(QStringLiteral("/kraken.report.txt")));
    EXPECT_TRUE(result.brackenOutput->endsWith(QStringLiteral("/bracken.tsv")));
    EXPECT_TRUE(result.workingFolder()->contains(QStringLiteral("/Veltor/workflow/sample_EBV/ebv-classification/")));
    EXPECT_TRUE(QFileInfo::exists(*result.brackenOutput));
    ASSERT_EQ(commands.size(), 3);
    EXPECT_EQ(commands[0].displayName, QStringLiteral("samtools fastq EBV reads"));
    // Bracken gets the observed read length of the tiled 100-base reads.
    EXPECT_TRUE(commands[2].arguments.contains(QStringLiteral("100")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Bracken: häufigste Readlänge der ersten bis zu 1000 Reads = 100 bp; Schätzung bei variablen Readlängen.")));
    QDir(*result.workingFolder()).removeRecursively();
}

struct OutcomeCase {
    const char* name;
    QByteArray krakenMode;
    QByteArray brackenMode;
    bool withBracken = true;
    QList<int> databaseLengths{100};
    bool report = false;
    bool table = false;
    QString kraken2Status;
    QString brackenStatus;
    QString logStart; // a log line beginning with this; empty: none expected
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClassificationOutcome : public Classification, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ClassificationOutcome, StatusFilesAndWorkingFolderFollowTheOutcome)
{
    const OutcomeCase& c = GetParam();
    environment.insert(QStringLiteral("VELTOR_STANDIN_KRAKEN2_MODE"), QString::fromLatin1(c.krakenMode));
    environment.insert(QStringLiteral("VELTOR_STANDIN_BRACKEN_MODE"), QString::fromLatin1(c.brackenMode));
    kb::Request r = request();
    r.database = data::makeDatabase(root, QStringLiteral("db-case"), c.databaseLengths);
    if (!c.withBracken)
        r.bracken.reset();
    const kb::Result result = run(r);
    EXPECT_EQ(result.krakenReport.has_value(), c.report);
    EXPECT_EQ(result.brackenOutput.has_value(), c.table);
    EXPECT_EQ(result.kraken2Status, c.kraken2Status);
    EXPECT_EQ(result.brackenStatus, c.brackenStatus);
    if (!c.logStart.isEmpty()) {
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(c.logStart); }))
            << log.join('\n').toStdString();
    }
    // The folder stays exactly when a report is returned.
    EXPECT_EQ(leftovers().isEmpty(), !c.report);
    if (result.workingFolder())
        QDir(*result.workingFolder()).removeRecursively();
}

const QString failed200 = QStringLiteral("fehlgeschlagen: kraken2: Error loading hash table: database is damaged "
                                         "(stand-in failure)");

INSTANTIATE_TEST_SUITE_P(
    Modes, ClassificationOutcome,
    ::testing::Values(
        OutcomeCase{"kraken2Fails",
                    "fail",
                    "",
                    true,
                    {100},
                    false,
                    false,
                    failed200,
                    QStringLiteral("übersprungen: Kraken2 fehlgeschlagen"),
                    QStringLiteral("⚠️ Kraken2 EBV-Klassifikation fehlgeschlagen: kraken2: Error")},
        OutcomeCase{"emptyReport",
                    "empty",
                    "",
                    true,
                    {100},
                    false,
                    false,
                    QStringLiteral("fehlgeschlagen: Kraken2-Report ist leer oder fehlt"),
                    QStringLiteral("übersprungen: Kraken2-Report ist leer"),
                    QStringLiteral("⚠️ Kraken2-Report ist leer oder fehlt")},
        OutcomeCase{"nothingClassified",
                    "unclassified",
                    "",
                    true,
                    {100},
                    true,
                    false,
                    QStringLiteral("ausgeführt: keine klassifizierten Reads"),
                    QStringLiteral("übersprungen: Kraken2-Report enthält keine klassifizierten Reads"),
                    QStringLiteral("ℹ️ Bracken übersprungen: Kraken2-Report enthält keine")},
        OutcomeCase{"noBracken",
                    "",
                    "",
                    false,
                    {100},
                    true,
                    false,
                    QStringLiteral("ausgeführt"),
                    QStringLiteral("übersprungen: Bracken ist nicht installiert"),
                    QStringLiteral("ℹ️ Bracken übersprungen: Bracken ist nicht installiert")},
        OutcomeCase{
            "noDistributionForTheReadLength",
            "",
            "",
            true,
            {150},
            true,
            false,
            QStringLiteral("ausgeführt"),
            QStringLiteral("übersprungen: Bracken-Datenbank für Readlänge 100 fehlt"),
            QStringLiteral("ℹ️ Bracken übersprungen: database100mers.kmer_distrib fehlt. Die Datenbank muss "
                           "für Readlänge 100 mit bracken-build vorbereitet werden.")},
        OutcomeCase{"brackenFails",
                    "",
                    "fail",
                    true,
                    {100},
                    true,
                    false,
                    QStringLiteral("ausgeführt"),
                    QStringLiteral("fehlgeschlagen: bracken: Error: no reads at level S (stand-in failure)"),
                    QStringLiteral("⚠️ Bracken EBV-Abundanzschätzung fehlgeschlagen: bracken: Error")},
        OutcomeCase{"brackenTableInvalid",
                    "",
                    "garbage",
                    true,
                    {100},
                    true,
                    false,
                    QStringLiteral("ausgeführt"),
                    QStringLiteral("fehlgeschlagen: Bracken-Ergebnis fehlt oder ist ungültig"),
                    QString()}),
    test::NamedCase{});

TEST_F(Classification, AGarbageReportFailsWithTheCorruptFileDescription)
{
    environment.insert(QStringLiteral("VELTOR_STANDIN_KRAKEN2_MODE"), QStringLiteral("garbage"));
    const kb::Result result = run(request());
    EXPECT_FALSE(result.krakenReport);
    EXPECT_EQ(result.brackenStatus, QStringLiteral("übersprungen: Kraken2 fehlgeschlagen"));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Kraken2/Bracken EBV-Klassifikation übersprungen: ")
                             + FileError(FileError::Code::fileReadCorruptFile).errorDescription()));
    EXPECT_EQ(result.kraken2Status,
              QStringLiteral("fehlgeschlagen: ") + FileError(FileError::Code::fileReadCorruptFile).errorDescription());
}

TEST_F(Classification, BrackenThatCannotStartDiscardsTheKrakenReportToo)
{
    kb::Request r = request();
    r.bracken = root.file(QStringLiteral("missing/bracken"));
    const kb::Result result = run(r);
    EXPECT_FALSE(result.krakenReport);
    EXPECT_FALSE(result.brackenOutput);
    EXPECT_TRUE(result.kraken2Status.startsWith(QStringLiteral("fehlgeschlagen: ")))
        << result.kraken2Status.toStdString();
    EXPECT_EQ(result.brackenStatus, QStringLiteral("übersprungen: Kraken2 fehlgeschlagen"));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Classification, AStemWithAQuoteStillExtractsTheReads)
{
    kb::Request r = request();
    r.stem = QStringLiteral("O'Brien_EBV");
    r.tempDirectory = root.file(QStringLiteral("tmp/it's here"));
    const kb::Result result = run(r);
    ASSERT_TRUE(result.krakenReport) << log.join('\n').toStdString();
    EXPECT_EQ(result.brackenStatus, QStringLiteral("ausgeführt"));
    QDir(*result.workingFolder()).removeRecursively();
}

TEST_F(Classification, ACancelStopsAHangingKraken2AndLeavesNothing)
{
    const QByteArray marker = "veltor-kraken-hang-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    environment.insert(QStringLiteral("VELTOR_STANDIN_KRAKEN2_MODE"), QStringLiteral("hang"));
    environment.insert(QStringLiteral("VELTOR_STANDIN_MARKER"), QString::fromLatin1(marker));
    CancellationToken token;
    std::thread canceller([&] {
        test::waitUntil([&] { return !test::processesCarrying(marker).empty(); });
        token.cancel();
    });
    const kb::Result result = run(request(), token);
    canceller.join();
    EXPECT_EQ(result,
              (kb::Result{std::nullopt, std::nullopt, QStringLiteral("abgebrochen"), QStringLiteral("abgebrochen")}));
    EXPECT_TRUE(test::waitUntil([&] { return test::processesCarrying(marker).empty(); }));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(
        std::any_of(log.begin(), log.end(), [](const QString& l) { return l.startsWith(QStringLiteral("⚠")); }));
}

struct DatabaseCase {
    const char* name;
    bool environmentSet;
    bool environmentValid;
    bool libraryValid;
    bool expectEnvironment;
    bool expectLibrary;
};

void PrintTo(const DatabaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class DatabaseChoice : public ::testing::TestWithParam<DatabaseCase> {};

TEST_P(DatabaseChoice, TheEnvironmentDecidesAloneWhenSet)
{
    const DatabaseCase& c = GetParam();
    test::TestRoot root;
    const QString environment = c.environmentValid ? data::makeDatabase(root, QStringLiteral("env-db"))
                                                   : root.file(QStringLiteral("env-db-empty"));
    QDir().mkpath(environment);
    const QString library = root.file(QStringLiteral("library"));
    QDir().mkpath(library);
    if (c.libraryValid)
        data::makeDatabase(root, QStringLiteral("library/Kraken2/Kraken2"));
    const std::optional<QString> chosen =
        kb::databaseFolder(c.environmentSet ? std::optional<QString>(environment) : std::nullopt, library);
    if (c.expectEnvironment)
        EXPECT_EQ(chosen, environment);
    else if (c.expectLibrary)
        EXPECT_EQ(chosen, root.file(QStringLiteral("library/Kraken2/Kraken2")));
    else
        EXPECT_EQ(chosen, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Sources, DatabaseChoice,
                         ::testing::Values(DatabaseCase{"validEnvironment", true, true, true, true, false},
                                           DatabaseCase{"invalidEnvironmentHidesLibrary", true, false, true, false,
                                                        false},
                                           DatabaseCase{"libraryWithoutEnvironment", false, false, true, false, true},
                                           DatabaseCase{"nothing", false, false, false, false, false}),
                         test::NamedCase{});

TEST(KrakenDatabaseFolder, NeedsAllThreeNonEmptyFilesAndRefusesALink)
{
    test::TestRoot root;
    const QString db = data::makeDatabase(root, QStringLiteral("db"));
    EXPECT_TRUE(kb::isValidDatabaseFolder(db));
    const QString link = root.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(db, link));
    EXPECT_FALSE(kb::isValidDatabaseFolder(link));
    root.writeFile(QStringLiteral("db/taxo.k2d"), "");
    EXPECT_FALSE(kb::isValidDatabaseFolder(db));
    EXPECT_FALSE(kb::isValidDatabaseFolder(QString()));
}

} // namespace
} // namespace veltor
