// Harmonised annotation with real bcftools, tabix and bgzip: a sample VCF in
// one contig style annotated from a tiny ClinVar in the other, failures and
// cancels that must leave no partial file, and inputs refused at once.

#include "ContigStyleTestData.h"

#include "support/SpecialFiles.h"

#include <QCoreApplication>
#include <QDirIterator>

#include <signal.h>

namespace veltor {
namespace {

using namespace veltor::test;

const QString columns = QStringLiteral("INFO/CLNSIG,INFO/CLNREVSTAT,INFO/CLNDN,INFO/GENEINFO");
const QString stem = QStringLiteral("S1_SF_clinvar");
const QString queryFormat = QStringLiteral("%CHROM\\t%POS\\t%INFO/CLNSIG\\t%INFO/CLNDN\\t%INFO/GENEINFO\\n");

QByteArray chrName(bool chrStyle, const QByteArray& numeric)
{
    if (numeric == "MT")
        return chrStyle ? "chrM" : "MT";
    return chrStyle ? "chr" + numeric : numeric;
}

// The person's variants: two known to ClinVar, one not, one on the
// mitochondrion and one on a contig the rename maps do not list.
QByteArray sampleText(bool chrStyle)
{
    return vcfText({{chrName(chrStyle, "1"), 100, "A", "G"},
                    {chrName(chrStyle, "1"), 200, "C", "T"},
                    {chrName(chrStyle, "2"), 300, "G", "A"},
                    {chrName(chrStyle, "MT"), 73, "A", "G"},
                    {"chrUn_KI270302v1", 5, "T", "C"}},
                   {}, true);
}

QByteArray clinvarText(bool chrStyle)
{
    const QByteArray header = "##INFO=<ID=CLNSIG,Number=.,Type=String,Description=\"Clinical significance\">\n"
                              "##INFO=<ID=CLNREVSTAT,Number=.,Type=String,Description=\"Review status\">\n"
                              "##INFO=<ID=CLNDN,Number=.,Type=String,Description=\"Disease name\">\n"
                              "##INFO=<ID=GENEINFO,Number=1,Type=String,Description=\"Gene\">\n";
    return vcfText({{chrName(chrStyle, "1"), 100, "A", "G",
                     "CLNSIG=Pathogenic;CLNREVSTAT=criteria_provided;CLNDN=Disease_A;GENEINFO=GENE1:1"},
                    {chrName(chrStyle, "2"), 300, "G", "A",
                     "CLNSIG=Benign;CLNREVSTAT=no_assertion;CLNDN=Disease_B;GENEINFO=GENE2:2"},
                    {chrName(chrStyle, "MT"), 73, "A", "G",
                     "CLNSIG=Likely_benign;CLNREVSTAT=criteria_provided;CLNDN=not_provided;GENEINFO=MT-TF:4558"}},
                   header, false);
}

class Harmonized : public ::testing::Test, protected ContigStylePipeline {
protected:
    void SetUp() override
    {
        if (!haveContigTools())
            GTEST_SKIP() << "bcftools/bgzip/tabix not installed";
        QDir().mkpath(outDir);
        QDir().mkpath(root.file(QStringLiteral("maps")));
        maps = pipeline->writeRenameMaps(root.file(QStringLiteral("maps")));
    }

    void prepare(bool sampleChr, bool clinvarChr, bool indexSample = false)
    {
        writeVCFGz(input, sampleText(sampleChr), indexSample);
        writeVCFGz(clinvar, clinvarText(clinvarChr));
    }

    std::optional<QString> annotate(bool sampleChr, const CancellationToken& token = CancellationToken(),
                                    const std::function<void()>& whileRunning = {})
    {
        std::optional<std::optional<QString>> answer;
        pipeline->annotateHarmonized(input, clinvar, columns, sampleChr, maps.chr2num, maps.num2chr, outDir, stem,
                                     bcftools, tabix, token,
                                     [&](std::optional<QString> result) { answer = std::move(result); });
        bool poked = false;
        EXPECT_TRUE(pumpUntil([&] {
            if (whileRunning && !poked)
                poked = (whileRunning(), true);
            return answer.has_value();
        }));
        pump();
        return answer.value_or(std::nullopt);
    }

    QStringList outFiles() const
    {
        QStringList names = QDir(outDir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    // Working folders of this stem that are still there.
    QStringList workingFolders() const
    {
        QStringList left;
        QDirIterator it(root.tempDir(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/harmonized-annotation/")))
                left << path;
        }
        return left;
    }

    QStringList commandLines() const
    {
        QStringList lines;
        for (const QString& line : logLines()) {
            if (line.startsWith(QStringLiteral("$ ")))
                lines << line;
        }
        return lines;
    }

    QStringList warnings() const
    {
        QStringList lines;
        for (const QString& line : logLines()) {
            if (line.contains(QStringLiteral("[Warnung]")))
                lines << line;
        }
        return lines;
    }

    // A bcftools that plays the real one except for "annotate -a": then it
    // runs `annotateBody` (bash, $out = the -o path).
    void standInBcftools(const QString& annotateBody)
    {
        bcftools = root.file(QStringLiteral("bin/bcftools"));
        writeText(bcftools,
                  ("#!/bin/bash\n"
                   "out=; prev=; annotate=0\n"
                   "for a in \"$@\"; do [[ $prev == -o ]] && out=$a; [[ $a == -a ]] && annotate=1; prev=$a; "
                   "done\n"
                   "if [[ $annotate == 1 ]]; then\n"
                   + annotateBody + "\nfi\nexec " + contigTool("bcftools") + " \"$@\"\n")
                      .toUtf8());
        QFile::setPermissions(bcftools, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString outDir = root.file(QStringLiteral("out"));
    QString input = root.file(QStringLiteral("in/sample.vcf.gz"));
    QString clinvar = root.file(QStringLiteral("db/clinvar.vcf.gz"));
    QString bcftools = contigTool("bcftools");
    std::optional<QString> tabix = contigTool("tabix");
    PipelineModel::RenameMaps maps;
};

TEST_F(Harmonized, AnnotatesAcrossStylesAndKeepsTheSamplesContigNames)
{
    struct Case {
        bool sampleChr;
        bool clinvarChr;
        bool withTabix;
        bool renames;
    };
    const Case cases[] = {
        {true, false, true, true},  // "chr" sample, numeric ClinVar
        {false, true, false, true}, // numeric sample, "chr" ClinVar, indexed with bcftools
        {true, true, false, false}, // same style: direct
        {false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sample chr " << c.sampleChr << ", ClinVar chr " << c.clinvarChr);
        QDir(outDir).removeRecursively();
        QDir().mkpath(outDir);
        QFile::remove(input + QStringLiteral(".tbi"));
        log.clearLog();
        tabix = c.withTabix ? std::optional<QString>(contigTool("tabix")) : std::nullopt;
        prepare(c.sampleChr, c.clinvarChr);

        const std::optional<QString> result = annotate(c.sampleChr);
        ASSERT_TRUE(result) << logLines().join(u'\n').toStdString();
        EXPECT_EQ(*result, outDir + QStringLiteral("/S1_SF_clinvar.vcf.gz"));
        const auto name = [&](const QByteArray& numeric) { return QString::fromLatin1(chrName(c.sampleChr, numeric)); };
        EXPECT_EQ(queryLines(*result, queryFormat),
                  (QStringList{name("1") + QStringLiteral("\t100\tPathogenic\tDisease_A\tGENE1:1"),
                               name("1") + QStringLiteral("\t200\t.\t.\t."),
                               name("2") + QStringLiteral("\t300\tBenign\tDisease_B\tGENE2:2"),
                               name("MT") + QStringLiteral("\t73\tLikely_benign\tnot_provided\tMT-TF:4558"),
                               QStringLiteral("chrUn_KI270302v1\t5\t.\t.\t.")}));
        // The header names the sample's contigs, and the result is indexed
        // under them (a region query finds the record).
        EXPECT_EQ(queryLines(*result, QStringLiteral("%CHROM\\n")).first(), name("1"));
        const ProcessRunner::Result region =
            ProcessRunner::run({contigTool("bcftools"), QStringLiteral("view"), QStringLiteral("-H"), *result,
                                name("2") + QStringLiteral(":300")},
                               CancellationToken::none());
        EXPECT_TRUE(region.isSuccess() && region.stdoutText.contains(QStringLiteral("Benign")))
            << region.combined().toStdString();
        EXPECT_EQ(outFiles(), (QStringList{"S1_SF_clinvar.vcf.gz", "S1_SF_clinvar.vcf.gz.tbi"}));
        EXPECT_TRUE(QFileInfo(input + QStringLiteral(".tbi")).size() > 0); // the input's index stays
        EXPECT_TRUE(workingFolders().isEmpty()) << workingFolders().join(u'\n').toStdString();
        EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();

        const QStringList commands = commandLines();
        if (c.renames) {
            ASSERT_EQ(commands.size(), 6) << commands.join(u'\n').toStdString();
            const QString forward = c.sampleChr ? maps.chr2num : maps.num2chr;
            const QString back = c.sampleChr ? maps.num2chr : maps.chr2num;
            EXPECT_TRUE(commands[0].contains(QStringLiteral("--rename-chrs ") + forward));
            EXPECT_TRUE(commands[2].contains(QStringLiteral(" -a ") + clinvar));
            EXPECT_TRUE(commands[4].contains(QStringLiteral("--rename-chrs ") + back));
        } else {
            // One annotate run and its index; no map read, no intermediate.
            ASSERT_EQ(commands.size(), 2) << commands.join(u'\n').toStdString();
            EXPECT_FALSE(commands.join(u'\n').contains(QStringLiteral("--rename-chrs")));
        }
        // The input's own index run writes no "$ " line.
        for (const QString& line : commands)
            EXPECT_FALSE(line.endsWith(QStringLiteral("vcf ") + input) || line.endsWith(QStringLiteral("-t ") + input))
                << line.toStdString();
        EXPECT_EQ(operation.model->activeProcess(), nullptr);
    }
}

TEST_F(Harmonized, AFailingBcftoolsLeavesNoPartialFileAndTheEarlierResultIntact)
{
    // Writes half a file where the result should go, then fails.
    standInBcftools(QStringLiteral("printf 'partial' > \"$out\"; echo 'annotate broke' >&2; exit 1"));
    writeText(outDir + QStringLiteral("/S1_SF_clinvar.vcf.gz"), "earlier result");
    for (const bool cross : {true, false}) {
        SCOPED_TRACE(cross ? "across styles" : "direct");
        log.clearLog();
        prepare(true, !cross, true);
        EXPECT_EQ(annotate(true), std::nullopt);
        EXPECT_EQ(outFiles(), (QStringList{"S1_SF_clinvar.vcf.gz"}));
        QFile earlier(outDir + QStringLiteral("/S1_SF_clinvar.vcf.gz"));
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), "earlier result");
        EXPECT_TRUE(workingFolders().isEmpty()) << workingFolders().join(u'\n').toStdString();
        EXPECT_EQ(warnings().join(u'|').toStdString(),
                  "  [Warnung] bcftools annotate S1_SF_clinvar fehlgeschlagen: annotate broke");
        const QStringList commands = commandLines();
        if (cross) {
            // Rename, its index, the annotate run; nothing after the failure.
            ASSERT_EQ(commands.size(), 3) << commands.join(u'\n').toStdString();
            EXPECT_TRUE(commands[0].contains(QStringLiteral("--rename-chrs")));
            EXPECT_TRUE(commands[1].contains(QStringLiteral("S1_SF_clinvar_renamed.vcf.gz")));
        } else {
            EXPECT_EQ(commands.size(), 1) << commands.join(u'\n').toStdString();
        }
    }
}

TEST_F(Harmonized, AnUndeterminedDatabaseStyleIsAnnotatedDirectly)
{
    prepare(true, false);
    QFile::remove(clinvar + QStringLiteral(".tbi")); // no index: its style cannot be told
    EXPECT_EQ(annotate(true), std::nullopt);         // and bcftools cannot annotate from it
    const QStringList commands = commandLines();
    ASSERT_EQ(commands.size(), 1) << commands.join(u'\n').toStdString();
    EXPECT_TRUE(commands[0].contains(QStringLiteral(" -a ") + clinvar));
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(
        warnings()[0].startsWith(QStringLiteral("  [Warnung] bcftools annotate S1_SF_clinvar fehlgeschlagen: ")));
    EXPECT_TRUE(outFiles().isEmpty());
}

TEST_F(Harmonized, SpecialFilesAndMissingInputsAreRefusedAtOnce)
{
    prepare(true, false, true);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString expected; // start of the one warning line
    };
    const QString fifo = root.file(QStringLiteral("special/fifo.vcf.gz"));
    const QString device = root.file(QStringLiteral("special/device.vcf.gz"));
    QDir().mkpath(root.file(QStringLiteral("special")));
    ASSERT_TRUE(plantSpecialFile(SpecialKind::fifo, fifo));
    ASSERT_TRUE(plantSpecialFile(SpecialKind::deviceLink, device));
    const QString goodInput = input;
    const QString goodClinvar = clinvar;
    const QString goodOut = outDir;
    const QString goodChr2num = maps.chr2num;
    const QString annotation = QStringLiteral("  [Warnung] Annotation S1_SF_clinvar nicht möglich: ");
    const QList<Case> cases = {
        {"input FIFO", [&] { input = fifo; }, annotation + QStringLiteral("Eingabe-VCF keine gewöhnliche Datei")},
        {"input missing", [&] { input = root.file(QStringLiteral("in/none.vcf.gz")); },
         annotation + QStringLiteral("Eingabe-VCF nicht vorhanden")},
        {"input folder", [&] { input = root.file(QStringLiteral("in")); },
         annotation + QStringLiteral("Eingabe-VCF ein Ordner")},
        {"ClinVar FIFO", [&] { clinvar = fifo; },
         annotation + QStringLiteral("Annotationsdatenbank keine gewöhnliche Datei")},
        {"ClinVar device", [&] { clinvar = device; },
         annotation + QStringLiteral("Annotationsdatenbank keine gewöhnliche Datei")},
        {"output folder missing", [&] { outDir = root.file(QStringLiteral("nowhere")); },
         annotation + QStringLiteral("Ausgabeordner nicht vorhanden")},
        {"map FIFO", [&] { maps.chr2num = fifo; },
         QStringLiteral("  [Warnung] rename-chrs S1_SF_clinvar fehlgeschlagen: Umbenennungstabelle keine")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        input = goodInput;
        clinvar = goodClinvar;
        outDir = goodOut;
        maps.chr2num = goodChr2num;
        log.clearLog();
        c.arrange();
        EXPECT_EQ(annotate(true), std::nullopt);
        ASSERT_EQ(warnings().size(), 1) << logLines().join(u'\n').toStdString();
        EXPECT_TRUE(warnings()[0].startsWith(c.expected)) << warnings()[0].toStdString();
        EXPECT_TRUE(commandLines().isEmpty()) << commandLines().join(u'\n').toStdString();
        EXPECT_TRUE(QDir(goodOut).isEmpty());
    }
    // A stem that would leave the output folder.
    log.clearLog();
    std::optional<std::optional<QString>> answer;
    pipeline->annotateHarmonized(goodInput, goodClinvar, columns, true, maps.chr2num, maps.num2chr, goodOut,
                                 QStringLiteral("../escape"), bcftools, tabix, CancellationToken(),
                                 [&](std::optional<QString> result) { answer = result; });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_TRUE(commandLines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/escape.vcf.gz")));
}

TEST_F(Harmonized, AnInputIndexThatComesOutEmptyIsAFailureAndRemoved)
{
    prepare(true, false);
    // Exits 0 but leaves a zero-byte index.
    const QString standIn = root.file(QStringLiteral("bin/tabix"));
    writeText(standIn, "#!/bin/bash\n: > \"$3.tbi\" && [[ -e \"$3.tbi\" ]] || exit 9\necho 'index came out empty' >&2\nexit 0\n");
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tabix = standIn;
    EXPECT_EQ(annotate(true), std::nullopt);
    EXPECT_EQ(warnings().join(u'|').toStdString(),
              "  [Warnung] Index für sample.vcf.gz fehlgeschlagen: index came out empty");
    EXPECT_FALSE(QFileInfo::exists(input + QStringLiteral(".tbi")));
    EXPECT_TRUE(outFiles().isEmpty());

    // An index beside the input, even an empty ".csi", means no index run:
    // this tabix is never asked about the input.
    log.clearLog();
    writeText(standIn,
              "#!/bin/bash\n[[ $3 == *sample.vcf.gz ]] && exit 3\nexec " + contigTool("tabix").toUtf8() + " \"$@\"\n");
    runTool({contigTool("tabix"), QStringLiteral("-p"), QStringLiteral("vcf"), input});
    EXPECT_TRUE(annotate(true).has_value()) << logLines().join(u'\n').toStdString();
    QFile::remove(input + QStringLiteral(".tbi"));
    writeText(input + QStringLiteral(".csi"), {});
    log.clearLog();
    // Across styles only the renamed copy is read through an index.
    EXPECT_TRUE(annotate(true).has_value()) << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
    EXPECT_EQ(QFileInfo(input + QStringLiteral(".csi")).size(), 0);
}

TEST_F(Harmonized, ACancelWhileBcftoolsRunsEndsSilentlyWithoutFiles)
{
    const QString started = root.file(QStringLiteral("annotate-started"));
    standInBcftools(QStringLiteral("printf 'partial' > \"$out\"; : > ") + started + QStringLiteral("; exec sleep 300"));
    prepare(true, false, true);
    for (const bool byOperation : {false, true}) {
        SCOPED_TRACE(byOperation ? "the operation's cancel" : "the task's cancel");
        QFile::remove(started);
        log.clearLog();
        operation.model->setActiveOperation(AppSection::analyze, QStringLiteral("acmg"), 2, QStringLiteral("acmg"));
        CancellationToken token;
        std::optional<std::optional<QString>> answer;
        pipeline->annotateHarmonized(input, clinvar, columns, true, maps.chr2num, maps.num2chr, outDir, stem, bcftools,
                                     tabix, token, [&](std::optional<QString> result) { answer = result; });
        ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(started); }));
        if (byOperation)
            operation.model->cancelCurrentOperation();
        else
            token.cancel();
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        pump();
        EXPECT_EQ(*answer, std::nullopt);
        EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
        EXPECT_TRUE(outFiles().isEmpty());
        EXPECT_TRUE(workingFolders().isEmpty()) << workingFolders().join(u'\n').toStdString();
        EXPECT_EQ(operation.model->activeProcess(), nullptr);
        operation.model->finishOperation();
    }
}

TEST_F(Harmonized, DestroyingTheModelMidRunStopsTheToolAndRemovesTheWorkingFolder)
{
    const QString started = root.file(QStringLiteral("annotate-started"));
    const QString pidFile = root.file(QStringLiteral("annotate-pid"));
    standInBcftools(QStringLiteral("echo $$ > ") + pidFile + QStringLiteral("; : > ") + started
                    + QStringLiteral("; exec sleep 300"));
    prepare(true, false, true);
    bool answered = false;
    pipeline->annotateHarmonized(input, clinvar, columns, true, maps.chr2num, maps.num2chr, outDir, stem, bcftools,
                                 tabix, CancellationToken(), [&](std::optional<QString>) { answered = true; });
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(started); }));
    ASSERT_FALSE(workingFolders().isEmpty());
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t tool = pid.readAll().trimmed().toInt();
    pipeline.reset();
    pump();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(tool, 0) != 0; }));
    EXPECT_TRUE(workingFolders().isEmpty()) << workingFolders().join(u'\n').toStdString();
    EXPECT_TRUE(outFiles().isEmpty());
}

TEST_F(Harmonized, DestroyingTheModelWhileTheInputIsIndexedLeavesNoPartialIndex)
{
    prepare(true, false); // no index beside the input
    const QString started = root.file(QStringLiteral("index-started"));
    const QString standIn = root.file(QStringLiteral("bin/tabix"));
    writeText(standIn, "#!/bin/bash\nprintf 'TBI' > \"$3.tbi\"\n: > " + started.toUtf8() + "\nexec sleep 300\n");
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tabix = standIn;
    bool answered = false;
    pipeline->annotateHarmonized(input, clinvar, columns, true, maps.chr2num, maps.num2chr, outDir, stem, bcftools,
                                 tabix, CancellationToken(), [&](std::optional<QString>) { answered = true; });
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(started); }));
    ASSERT_TRUE(QFileInfo::exists(input + QStringLiteral(".tbi")));
    pipeline.reset();
    pump();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(QFileInfo::exists(input + QStringLiteral(".tbi")));
    EXPECT_TRUE(outFiles().isEmpty());
}

} // namespace
} // namespace veltor
