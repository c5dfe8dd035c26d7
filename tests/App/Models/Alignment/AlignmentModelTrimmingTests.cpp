#include "AlignmentModelFixture.h"

#include "Services/Core/Localization.h"
#include "support/SyntheticGenome.h"

#include <QFile>
#include <QFileInfo>

namespace veltor {
namespace {

using Step = AlignmentModel::AlignStepResult;
using Result = AlignmentModel::FastpStepResult;

// Single-end FASTQ with `records` short reads and Phred+33 qualities of mixed values.
bool writeSingleEnd(const QString& path, qint64 records)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    const char bases[] = "ACGT";
    for (qint64 i = 0; i < records; ++i) {
        QByteArray read(20, 'A');
        for (int j = 0; j < 20; ++j)
            read[j] = bases[(i * 7 + j * 3 + (i >> 3)) % 4];
        chunk += "@r" + QByteArray::number(i) + "\n" + read + "\n+\n" + "#+5?IIIIIIIIIIIIIIII" + "\n";
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size();
}

class AlignmentTrimming : public test::AlignmentModelFixture {
protected:
    void SetUp() override
    {
        AlignmentModelFixture::SetUp();
        out = test.file(QStringLiteral("out"));
        QDir().mkpath(out);
        QDir().mkpath(test.file(QStringLiteral("reads")));
    }
    void useFastp(const QString& path)
    {
        ToolPaths paths;
        paths.fastp = path;
        tools.setTools(paths);
    }
    // A fastp that answers "--version", writes a partial trimmed R1 and then ends as `tail` says.
    QString fakeFastp(const QByteArray& tail)
    {
        return test.writeFile(QStringLiteral("bin/fastp"),
                              "#!/bin/sh\n"
                              "if [ \"$1\" = --version ]; then echo 'fastp 0.23.2' >&2; exit 0; fi\n"
                              "printf partial > \"$4\"\n"
                              "echo 'Read1: loaded 1000 reads' >&2\n"
                              "echo 'ERROR: something broke' >&2\n"
                                  + tail + "\n",
                              true);
    }
    std::optional<Result> trim(const QString& r1, const std::optional<QString>& r2, int threads = 4,
                               const AlignmentRunPreferences& prefs = {})
    {
        return await<Result>([&](std::function<void(Result)> done) {
            model.step2_fastpTrim(r1, r2, out, QStringLiteral("S"), threads, prefs, done);
        });
    }
    QString commandLine() const
    {
        for (const QString& line : logLines())
            if (line.trimmed().startsWith(QStringLiteral("$ ")))
                return line.trimmed();
        return {};
    }
    QString out;
};

TEST_F(AlignmentTrimming, SingleEndRunReportsLiveReadCountsAndTheReport)
{
    const auto fastp = tool(QStringLiteral("fastp"));
    if (!fastp)
        GTEST_SKIP() << "fastp missing";
    useFastp(*fastp);
    const QString r1 = test.file(QStringLiteral("reads/S_R1.fastq"));
    // fastp reports "loaded 1M reads" for single-end input once a million reads are in.
    ASSERT_TRUE(writeSingleEnd(r1, 1'050'000));
    const auto result = trim(r1, std::nullopt, 12);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->result, Step::success);
    const QString trimmed = test.file(QStringLiteral("tmp/trimmed_S_R1.fastq"));
    EXPECT_EQ(result->effectiveR1, trimmed);
    EXPECT_FALSE(result->effectiveR2);
    EXPECT_EQ(model.fastqTrimR1(), std::optional<QString>(trimmed));
    EXPECT_FALSE(model.fastqTrimR2());
    EXPECT_TRUE(QFileInfo(trimmed).size() > 0);
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/S_fastp.json")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/S_fastp.html")));
    EXPECT_EQ(model.fastpLastReportedReads(), 1'000'000);
    EXPECT_TRUE(logged(QStringLiteral("  … fastp: 1 Mio Reads verarbeitet")));
    EXPECT_TRUE(logged(QStringLiteral("  Modus: Single-end (R1)")));
    EXPECT_TRUE(logged(QStringLiteral("  Threads: 8 (von 12 angefragt; auf 8 begrenzt, da ein gzip-Writer pro Datei "
                                      "das Durchsatz-Limit ist)")));
    EXPECT_TRUE(commandLine().endsWith(QStringLiteral("--thread 8 --verbose"))) << qPrintable(commandLine());
    EXPECT_TRUE(logged(QStringLiteral("  ── fastp Report ──")));
    EXPECT_TRUE(logged(QStringLiteral("  Qualitätskodierung: Phred+33")));
    const QStringList lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("✅ Trimming abgeschlossen in "));
    }));
}

TEST_F(AlignmentTrimming, PairedPhred64ReadsAreConvertedByFastp)
{
    const auto fastp = tool(QStringLiteral("fastp"));
    if (!fastp)
        GTEST_SKIP() << "fastp missing";
    useFastp(*fastp);
    const QString r1 = test.file(QStringLiteral("reads/S_R1.fastq.gz"));
    const QString r2 = test.file(QStringLiteral("reads/S_R2.fastq.gz"));
    ASSERT_TRUE(test::SyntheticGenome().writeReadPairs(r1, r2, 400, 7, /*phred64=*/true));
    const auto result = trim(r1, r2, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->result, Step::success);
    EXPECT_EQ(result->effectiveR2, std::optional<QString>(test.file(QStringLiteral("tmp/trimmed_S_R2.fastq.gz"))));
    EXPECT_EQ(model.fastqTrimR2(), result->effectiveR2);
    EXPECT_TRUE(logged(QStringLiteral("  ⚠ Qualitätskodierung: Phred+64 (ältere Illumina-Daten)")));
    EXPECT_TRUE(logged(QStringLiteral("  fastp --phred64: Qualitäten werden nach Phred+33 umgerechnet")));
    EXPECT_TRUE(logged(QStringLiteral("  Threads: 1 (von 0 verfügbar)")));
    EXPECT_TRUE(commandLine().endsWith(QStringLiteral("--detect_adapter_for_pe --phred64")))
        << qPrintable(commandLine());
    EXPECT_TRUE(logged(QStringLiteral("  Modus: Paired-end (R1+R2)")));
    // The trimmed reads no longer carry Phred+64 qualities.
    const QByteArray sample =
        FASTQQualitySample::read(*result->effectiveR2, 1000, FASTQQualitySample::maxSampleBytes, {});
    EXPECT_FALSE(sample.isEmpty());
    EXPECT_NE(FASTQQualitySample::classify(FASTQQualitySample::qualityLines(sample)), FASTQQualityEncoding::phred64);
}

TEST_F(AlignmentTrimming, FailingFastpFallsBackToTheUntrimmedReads)
{
    const QString r1 = test.writeFile(QStringLiteral("reads/S_R1.fastq"), "@r\nACGT\n+\n#+5?\n");
    model.setFastqTrimFiles(QStringLiteral("/earlier/trimmed_R1"), std::nullopt);

    const struct {
        QByteArray tail;
        QString line;
        bool sigbusHint;
    } cases[] = {
        {"exit 3", QStringLiteral("⚠ fastp fehlgeschlagen (exit 3)"), false},
        {"kill -BUS $$", QStringLiteral("⚠ fastp abgestürzt (SIGBUS, Code ") + QString::number(SIGBUS) + ")", true},
    };
    for (const auto& c : cases) {
        log.clearLog();
        QFile::remove(test.file(QStringLiteral("bin/fastp")));
        useFastp(fakeFastp(c.tail));
        const auto result = trim(r1, std::nullopt);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->result, Step::success);
        EXPECT_EQ(result->effectiveR1, r1);
        EXPECT_TRUE(logged(c.line)) << qPrintable(logLines().join('\n'));
        EXPECT_EQ(logged(QStringLiteral("  Hinweis: SIGBUS kann auftreten, wenn das externe Volume oder eine "
                                        "gemappte Tool-Bibliothek während des Laufs kurzzeitig nicht verfügbar ist.")),
                  c.sigbusHint);
        EXPECT_TRUE(logged(QStringLiteral("    ERROR: something broke")));
        EXPECT_TRUE(logged(QStringLiteral("⚠ Verwende Original-Dateien (ohne Trimming)")));
        EXPECT_EQ(model.fastqTrimR1(), std::optional<QString>(QStringLiteral("/earlier/trimmed_R1")));
        EXPECT_FALSE(QFileInfo::exists(test.file(QStringLiteral("tmp/trimmed_S_R1.fastq")))); // no partial output
        EXPECT_EQ(model.fastpLastReportedReads(), 1000);
        EXPECT_FALSE(app.lastError());
    }

    // A fastp that cannot be started.
    log.clearLog();
    useFastp(test.file(QStringLiteral("bin/no-fastp")));
    const auto result = trim(r1, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->result, Step::success);
    EXPECT_EQ(result->effectiveR1, r1);
    EXPECT_TRUE(logged(QStringLiteral("⚠ fastp konnte nicht gestartet werden. Details stehen im Log; bitte Toolpfad, "
                                      "Eingaben und Referenzdateien prüfen.")));
    EXPECT_TRUE(logged(QStringLiteral("⚠ fastp konnte nicht gestartet werden")));
}

TEST_F(AlignmentTrimming, CancelWhileFastpRuns)
{
    const QString r1 = test.writeFile(QStringLiteral("reads/S_R1.fastq"), "@r\nACGT\n+\n#+5?\n");
    useFastp(fakeFastp("sleep 60"));
    auto result = std::make_shared<std::optional<Result>>();
    model.step2_fastpTrim(r1, std::nullopt, out, QStringLiteral("S"), 2, {},
                          [result](Result value) { *result = value; });
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return operation.activeProcess() != nullptr;
    }));
    operation.cancelCurrentOperation();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return result->has_value();
    }));
    EXPECT_EQ((*result)->result, Step::cancelled);
    EXPECT_EQ((*result)->effectiveR1, r1);
    EXPECT_FALSE(model.fastqTrimR1());
    EXPECT_FALSE(logged(QStringLiteral("⚠ Verwende Original-Dateien (ohne Trimming)")));
}

TEST_F(AlignmentTrimming, SkippedTrimmingWarnsAboutUnconvertedPhred64)
{
    const QString r1 = test.file(QStringLiteral("reads/S_R1.fastq.gz"));
    const QString r2 = test.file(QStringLiteral("reads/S_R2.fastq.gz"));
    ASSERT_TRUE(test::SyntheticGenome().writeReadPairs(r1, r2, 50, 7, /*phred64=*/true));
    AlignmentRunPreferences off;
    off.fastqTrimEnabled = false;
    const auto result = trim(r1, r2, 4, off);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->result, Step::success);
    EXPECT_EQ(result->effectiveR1, r1);
    EXPECT_EQ(result->effectiveR2, std::optional<QString>(r2));
    EXPECT_TRUE(logged(QStringLiteral("  Schritt 2/8: Trimming deaktiviert ✓")));
    EXPECT_TRUE(logged(QStringLiteral("  ⚠ Phred+64 wird ohne fastp nicht umgerechnet. Basisqualitäten in der BAM "
                                      "sind dann um 31 zu hoch.")));
    EXPECT_EQ(app.pendingErrorAlert(),
              std::optional<QString>(l10n(QStringLiteral("fastq.phred64.unconvertedWarning"))));

    // No fastp installed: the same fallback, and Phred+33 reads raise no alert.
    log.clearLog();
    app.setPendingErrorAlert(std::nullopt);
    const QString plain = test.writeFile(QStringLiteral("reads/P_R1.fastq"), "@r\nACGT\n+\n#+5?\n");
    const auto skipped = trim(plain, std::nullopt);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->result, Step::success);
    EXPECT_TRUE(logged(QStringLiteral("  Schritt 2/8: fastp nicht installiert, Trimming übersprungen")));
    EXPECT_TRUE(logged(QStringLiteral("  Qualitätskodierung: Phred+33")));
    EXPECT_FALSE(app.pendingErrorAlert());
}

TEST_F(AlignmentTrimming, UnreadableSampleIsAssumedPhred33)
{
    auto encoding = await<FASTQQualityEncoding>([&](std::function<void(FASTQQualityEncoding)> done) {
        model.detectFASTQQualityEncoding(test.file(QStringLiteral("reads/missing.fastq")), done);
    });
    EXPECT_EQ(encoding, std::optional<FASTQQualityEncoding>(FASTQQualityEncoding::undetermined));
    EXPECT_TRUE(logged(QStringLiteral("  ⚠ Qualitätskodierung nicht prüfbar, Phred+33 wird angenommen.")));
    const QString ambiguous = test.writeFile(QStringLiteral("reads/A_R1.fastq"), "@r\nACGT\n+\n@DIJ\n");
    encoding = await<FASTQQualityEncoding>(
        [&](std::function<void(FASTQQualityEncoding)> done) { model.detectFASTQQualityEncoding(ambiguous, done); });
    EXPECT_EQ(encoding, std::optional<FASTQQualityEncoding>(FASTQQualityEncoding::undetermined));
    EXPECT_TRUE(logged(QStringLiteral("  ⚠ Qualitätskodierung nicht eindeutig, Phred+33 wird angenommen.")));
}

} // namespace
} // namespace veltor
