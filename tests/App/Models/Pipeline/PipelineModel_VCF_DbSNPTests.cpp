// The dbSNP annotation step and its variant table through the pipeline model,
// with the real bcftools, bgzip and tabix on small VCFs and a tiny synthetic
// dbSNP named by RefSeq accession as the real one is.

#include "../OperationModelHarness.h"
#include "../Workspace/AlignmentFileFixture.h"

#include "App/Models/PipelineModel.h"
#include "Services/Pipeline/VCFTextReader.h"
#include "support/ProcessMarkers.h"

#include <QDirIterator>

namespace veltor {
namespace {

constexpr qint64 chr1GRCh38 = 248956422;
constexpr qint64 chr1GRCh37 = 249250621;

QByteArray sampleVCF(const QByteArray& one, const QByteArray& two, qint64 length)
{
    return "##fileformat=VCFv4.2\n##contig=<ID=" + one + ",length=" + QByteArray::number(length)
        + ">\n##contig=<ID=" + two
        + ">\n##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
          "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
          "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS\n"
        + one + "\t100\t.\tA\tG\t50\tPASS\tDP=30\tGT\t0/1\n" + one + "\t200\tmine\tC\tT\t50\tPASS\tDP=20\tGT\t1/1\n"
        + one + "\t300\told\tG\tA\t50\tPASS\tDP=10\tGT\t0/1\n" + two + "\t50\t.\tT\tC\t40\tPASS\tDP=9\tGT\t0/1\n" + two
        + "\t60\t.\tT\tC\t40\tPASS\t.\tGT\t1/1\n";
}

class AnnotationStep : public test::AlignmentFileFixture {
protected:
    void SetUp() override
    {
        AlignmentFileFixture::SetUp();
        if (IsSkipped())
            return;
        pipeline = std::make_unique<PipelineModel>(*defaults);
        pipeline->setLogModel(&log);
        pipeline->setAppModel(app.get());
        pipeline->setOperationModel(&operation);
        pipeline->setWorkspaceModel(workspace.get());
        pipeline->setToolsModel(tools.get());
        output = root.file(QStringLiteral("out"));
        library = root.file(QStringLiteral("library"));
        QDir().mkpath(output);
        QDir().mkpath(library);
        workspace->setOutputDirectory(output);
        workspace->setReferenceLibraryPath(library);
    }

    // out/<name>.vcf.gz with its index.
    QString writeVCF(const QString& name, const QByteArray& text)
    {
        const QString plain = root.writeFile(QStringLiteral("plain/") + name + QStringLiteral(".vcf"), text);
        const QString path = output + u'/' + name + QStringLiteral(".vcf.gz");
        run({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("bgzip -c '%1' > '%2' && tabix -p vcf '%2'").arg(plain, path)});
        return path;
    }

    // The synthetic dbSNP in the library folder, installed.
    void installDbsnp(const QByteArray& chr1Accession = "NC_000001.11")
    {
        const QByteArray text = "##fileformat=VCFv4.2\n##contig=<ID=" + chr1Accession
            + ">\n##contig=<ID=NC_000002.12>\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n" + chr1Accession
            + "\t100\trs100\tA\tG\t.\t.\t.\n" + chr1Accession
            + "\t300\trs300\tG\tA\t.\t.\t.\nNC_000002.12\t50\trs50\tT\tC\t.\t.\t.\n";
        const QString plain = root.writeFile(QStringLiteral("plain/GCF_000001405.40"), text);
        const QString path = library + QStringLiteral("/GCF_000001405.40.gz");
        run({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("bgzip -c '%1' > '%2' && tabix -p vcf '%2'").arg(plain, path)});
        pipeline->setAnnotationDatabaseProbe([] { return PipelineModel::AnnotationDatabases{true, false}; });
    }

    bool annotate()
    {
        bool ended = false;
        bool cancelled = false;
        pipeline->annotateVCF(std::nullopt, CancellationToken(), [&](bool wasCancelled) {
            ended = true;
            cancelled = wasCancelled;
        });
        EXPECT_TRUE(test::pumpUntil([&] { return ended; }));
        return cancelled;
    }

    // "CHROM:ID" of every record.
    static QStringList ids(const QString& vcf)
    {
        QStringList found;
        VCFTextReader reader(vcf);
        while (const auto line = reader.nextLine()) {
            if (line->startsWith('#'))
                continue;
            const QList<QByteArray> fields = line->toByteArray().split('\t');
            found.append(QString::fromUtf8(fields[0] + ':' + fields[2]));
        }
        return found;
    }

    QStringList logLines() const
    {
        QStringList lines;
        for (const LogModel::LogEntry& entry : log.consoleLines())
            lines << entry.text.mid(entry.text.indexOf(QStringLiteral("] ")) + 2);
        return lines;
    }
    bool logged(const QString& line) const { return logLines().contains(line); }
    bool loggedStarting(const QString& prefix) const
    {
        for (const QString& line : logLines())
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString lastError() const { return app->lastError().value_or(QString()); }

    std::unique_ptr<PipelineModel> pipeline;
    QString output;
    QString library;
};

TEST_F(AnnotationStep, WithoutDbsnpEveryVariantWithoutIDGetsAFallbackAndTheTableIsWritten)
{
    writeVCF(QStringLiteral("S"), sampleVCF("chr1", "chr2", chr1GRCh38));
    EXPECT_FALSE(annotate());
    EXPECT_TRUE(logged(QStringLiteral("  ℹ️ dbSNP nicht vorhanden, nur CHROM:POS:REF:ALT als ID")));
    EXPECT_FALSE(loggedStarting(QStringLiteral("  Schritt 1/3")));
    const QString annotated = output + QStringLiteral("/S.annotated.vcf.gz");
    EXPECT_TRUE(QFileInfo::exists(annotated + QStringLiteral(".tbi")));
    EXPECT_EQ(ids(annotated),
              QStringList({"chr1:chr1:100:A:G", "chr1:mine", "chr1:old", "chr2:chr2:50:T:C", "chr2:chr2:60:T:C"}));
    EXPECT_EQ(contentOf(output + QStringLiteral("/S.variants.tsv")),
              "CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tDP\tGT\n"
              "chr1\t100\tchr1:100:A:G\tA\tG\t50\tPASS\t30\t0/1\n"
              "chr1\t200\tmine\tC\tT\t50\tPASS\t20\t1/1\n"
              "chr1\t300\told\tG\tA\t50\tPASS\t10\t0/1\n"
              "chr2\t50\tchr2:50:T:C\tT\tC\t40\tPASS\t9\t0/1\n"
              "chr2\t60\tchr2:60:T:C\tT\tC\t40\tPASS\t.\t1/1\n");
    EXPECT_TRUE(logged(QStringLiteral("  ✓ Tab-Validierung: 5/5 Zeilen korrekt (9 Spalten)")));
    EXPECT_TRUE(logged(QStringLiteral("✅ TSV: S.variants.tsv (5 Varianten)")));
    EXPECT_EQ(lastError(), QString());
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("vcf-annotation")).isEmpty());
}

// dbSNP names chromosomes by RefSeq accession: a sample in either naming gets
// its rsIDs (a matched ID replaces the old one, an own ID without a match
// stays, the rest get fallbacks) and keeps its own contig names.
TEST_F(AnnotationStep, RefSeqDbsnpGivesRsIDsToChrAndNumericSamples)
{
    installDbsnp();
    for (const auto& [one, two] : {std::pair<QByteArray, QByteArray>{"chr1", "chr2"}, {"1", "2"}}) {
        SCOPED_TRACE(one.constData());
        for (const QString& entry : QDir(output).entryList(QDir::Files))
            QFile::remove(output + u'/' + entry);
        log.clearLog();
        writeVCF(QStringLiteral("S"), sampleVCF(one, two, chr1GRCh38));
        EXPECT_FALSE(annotate());
        EXPECT_TRUE(logged(QStringLiteral("  ✅ rsIDs aus dbSNP gesetzt")));
        const QString a = QString::fromUtf8(one);
        const QString b = QString::fromUtf8(two);
        EXPECT_EQ(ids(output + QStringLiteral("/S.annotated.vcf.gz")),
                  QStringList({a + ":rs100", a + ":mine", a + ":rs300", b + ":rs50", b + ':' + b + ":60:T:C"}));
        EXPECT_TRUE(contentOf(output + QStringLiteral("/S.variants.tsv")).contains(one + "\t300\trs300\tG\tA\t"));
        EXPECT_EQ(lastError(), QString());
        EXPECT_TRUE(workingFoldersLeft(QStringLiteral("vcf-annotation")).isEmpty());
    }
}

TEST_F(AnnotationStep, OtherAssemblyIsReportedAndOnlyFallbacksAreSet)
{
    installDbsnp();
    writeVCF(QStringLiteral("S"), sampleVCF("chr1", "chr2", chr1GRCh37));
    EXPECT_FALSE(annotate());
    EXPECT_TRUE(logged(
        QStringLiteral("  ⚠️ dbSNP passt nicht zur Probe, keine rsIDs: dbSNP ist GRCh38, die Probe GRCh37")));
    EXPECT_EQ(ids(output + QStringLiteral("/S.annotated.vcf.gz")),
              QStringList({"chr1:chr1:100:A:G", "chr1:mine", "chr1:old", "chr2:chr2:50:T:C", "chr2:chr2:60:T:C"}));
}

TEST_F(AnnotationStep, DbsnpReportedInstalledButMissingIsAWarningOnly)
{
    pipeline->setAnnotationDatabaseProbe([] { return PipelineModel::AnnotationDatabases{true, false}; });
    writeVCF(QStringLiteral("S"), sampleVCF("chr1", "chr2", chr1GRCh38));
    EXPECT_FALSE(annotate());
    EXPECT_TRUE(loggedStarting(QStringLiteral("  ⚠️ dbSNP-Annotation fehlgeschlagen, übersprungen: ")));
    EXPECT_EQ(ids(output + QStringLiteral("/S.annotated.vcf.gz")).first(), QStringLiteral("chr1:chr1:100:A:G"));
    EXPECT_EQ(lastError(), QString());
}

// Larger than the process runner keeps of a captured output (16 MiB): the
// table goes through a file and is complete.
TEST_F(AnnotationStep, TableOfThreeHundredThousandRecordsIsComplete)
{
    QByteArray text = "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=248956422>\n"
                      "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
                      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS\n";
    constexpr int records = 300000;
    for (int i = 1; i <= records; ++i)
        text += "chr1\t" + QByteArray::number(100000000 + i * 10) + "\t.\tACGTACGTAC\tA\t50\tPASS\tDP=30\tGT\t0/1\n";
    writeVCF(QStringLiteral("big"), text);
    text.clear();
    EXPECT_FALSE(annotate());
    const QString table = output + QStringLiteral("/big.variants.tsv");
    ASSERT_GT(QFileInfo(table).size(), 16 * 1024 * 1024);
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    qint64 lines = 0;
    QByteArray last;
    while (!file.atEnd()) {
        last = file.readLine();
        ++lines;
    }
    EXPECT_EQ(lines, records + 1);
    EXPECT_EQ(last, "chr1\t103000000\tchr1:103000000:ACGTACGTAC:A\tACGTACGTAC\tA\t50\tPASS\t30\t0/1\n");
    EXPECT_TRUE(logged(QStringLiteral("✅ TSV: big.variants.tsv (300000 Varianten)")));
}

// Sub-step 2 failing for the second of three inputs: the first and third are
// published with their tables, the second gets nothing, the run fails with
// the second's message.
TEST_F(AnnotationStep, FailedFallbackStepOfOneInputLeavesTheOthersPublished)
{
    const QString standIn =
        root.writeFile(QStringLiteral("stand-ins/bcftools"),
                       "#!/bin/bash\nif [[ \"$*\" == *--set-id*S2.vcf.gz ]]; then echo 'S2 kaputt' >&2; "
                       "exit 1; fi\nexec '"
                           + bcftools().toUtf8() + "' \"$@\"\n",
                       true);
    ToolPaths paths = tools->tools();
    paths.bcftools = standIn;
    tools->setTools(paths);
    for (const char* name : {"S1", "S2", "S3"})
        writeVCF(QString::fromLatin1(name), sampleVCF("chr1", "chr2", chr1GRCh38));
    EXPECT_FALSE(annotate());
    for (const char* name : {"S1", "S3"}) {
        EXPECT_TRUE(
            QFileInfo::exists(output + u'/' + QString::fromLatin1(name) + QStringLiteral(".annotated.vcf.gz.tbi")))
            << name;
        EXPECT_TRUE(QFileInfo::exists(output + u'/' + QString::fromLatin1(name) + QStringLiteral(".variants.tsv")))
            << name;
    }
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/S2.annotated.vcf.gz")));
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/S2.variants.tsv")));
    EXPECT_EQ(lastError().trimmed(), QStringLiteral("S2 kaputt"));
    EXPECT_TRUE(loggedStarting(QStringLiteral("[Fehler] Annotieren: S2 kaputt")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("vcf-annotation")).isEmpty());
}

TEST_F(AnnotationStep, WithoutTabixNothingIsPublishedAndTheFolderIsRemoved)
{
    ToolPaths paths = tools->tools();
    paths.tabix = std::nullopt;
    tools->setTools(paths);
    writeVCF(QStringLiteral("S"), sampleVCF("chr1", "chr2", chr1GRCh38));
    EXPECT_FALSE(annotate());
    EXPECT_EQ(lastError(), QStringLiteral("tabix nicht gefunden. Annotation wird nicht publiziert."));
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/S.annotated.vcf.gz")));
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/S.variants.tsv")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("vcf-annotation")).isEmpty());
}

// A cancel while bcftools query runs: no table (an earlier one stays), the
// annotated pair published before it stays, no working folder is left.
TEST_F(AnnotationStep, CancelDuringTheTableExportWritesNoTable)
{
    const QByteArray marker = "veltor-tsv-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QString standIn = root.writeFile(QStringLiteral("stand-ins/bcftools"),
                                           "#!/bin/bash\nif [ \"$1\" = query ]; then exec -a " + marker
                                               + " sleep 300; fi\nexec '" + bcftools().toUtf8() + "' \"$@\"\n",
                                           true);
    ToolPaths paths = tools->tools();
    paths.bcftools = standIn;
    tools->setTools(paths);
    writeVCF(QStringLiteral("S"), sampleVCF("chr1", "chr2", chr1GRCh38));
    const QString table = root.writeFile(QStringLiteral("out/S.variants.tsv"), "earlier\n");
    bool ended = false;
    bool cancelled = false;
    CancellationToken token;
    pipeline->annotateVCF(std::nullopt, token, [&](bool wasCancelled) {
        ended = true;
        cancelled = wasCancelled;
    });
    ASSERT_TRUE(test::pumpUntil([&] { return !test::processesCarrying(marker).empty(); }));
    token.cancel();
    ASSERT_TRUE(test::pumpUntil([&] { return ended; }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(contentOf(table), "earlier\n");
    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/S.annotated.vcf.gz.tbi")));
    EXPECT_FALSE(loggedStarting(QStringLiteral("⚠️ TSV")));
    EXPECT_TRUE(workingFoldersLeft(QStringLiteral("vcf-annotation")).isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return test::processesCarrying(marker).empty(); }));
}

} // namespace
} // namespace veltor
