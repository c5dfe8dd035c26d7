#include "Services/VariantCalling/EBV/EBVContigResolution.h"

#include "Services/Core/Error.h"
#include "support/TestCaseNames.h"
#include "support/TestRoot.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor {
namespace {

namespace ebv = EBVContigResolution;

QString samtools()
{
    return QStandardPaths::findExecutable(QStringLiteral("samtools"));
}

// An indexed BAM whose header names `contigs` (one read on the first), made
// with samtools from a SAM the test writes.
QString makeBAM(const test::TestRoot& root, const QStringList& contigs)
{
    QByteArray sam = "@HD\tVN:1.6\tSO:coordinate\n";
    for (const QString& contig : contigs)
        sam += "@SQ\tSN:" + contig.toUtf8() + "\tLN:1000\n";
    sam += "r1\t0\t" + contigs.first().toUtf8() + "\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n";
    const QString samPath = root.writeFile(QStringLiteral("work/in.sam"), sam);
    const QString bamPath = root.file(QStringLiteral("work/in.bam"));
    const auto tool = [](const QStringList& command) {
        const ProcessRunner::Result result = ProcessRunner::run(command, CancellationToken::none());
        EXPECT_TRUE(result.isSuccess()) << result.stderrText.toStdString();
    };
    tool({samtools(), QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("-o"), bamPath, samPath});
    tool({samtools(), QStringLiteral("index"), bamPath});
    return bamPath;
}

QString makeReference(const test::TestRoot& root, const std::optional<QByteArray>& fai)
{
    const QString reference = root.writeFile(QStringLiteral("work/ref.fa"), ">unused\nACGT\n");
    if (fai)
        root.writeFile(QStringLiteral("work/ref.fa.fai"), *fai);
    return reference;
}

QByteArray faiOf(const QStringList& names, const QByteArray& lineEnd = "\n")
{
    QByteArray text;
    for (const QString& name : names)
        text += name.toUtf8() + "\t1000\t10\t60\t61" + lineEnd;
    return text;
}

struct ResolveCase {
    const char* name;
    QStringList bamContigs;
    std::optional<QByteArray> fai;
    QStringList candidates;
    std::optional<QString> expected;
};

void PrintTo(const ResolveCase& c, std::ostream* os)
{
    *os << c.name;
}

class EBVContigResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(EBVContigResolve, PicksFirstCandidateInBothSets)
{
    if (samtools().isEmpty())
        GTEST_SKIP() << "samtools not installed";
    const ResolveCase& c = GetParam();
    test::TestRoot root;
    const QString bam = makeBAM(root, c.bamContigs);
    const QString reference = makeReference(root, c.fai);
    const ebv::Resolution resolution =
        ebv::resolve(samtools(), bam, reference, c.candidates, CancellationToken::none());
    EXPECT_EQ(resolution.contig, c.expected);
    EXPECT_EQ(resolution.warning, std::nullopt);
}

const QStringList candidates = ebv::defaultCandidates();

INSTANTIATE_TEST_SUITE_P(
    Cases, EBVContigResolve,
    ::testing::Values(
        ResolveCase{"first candidate wins whatever the order",
                    {"chr1", "chrEBV", "NC_007605.1"},
                    faiOf({"chrEBV", "chr1", "NC_007605.1"}),
                    candidates,
                    QStringLiteral("NC_007605.1")},
        ResolveCase{"second candidate when first only in alignment",
                    {"NC_007605.1", "chrEBV"},
                    faiOf({"chrEBV"}),
                    candidates,
                    QStringLiteral("chrEBV")},
        ResolveCase{"no fai gives nothing", {"chr1", "chrEBV"}, std::nullopt, candidates, std::nullopt},
        ResolveCase{"only reference has it", {"chr1"}, faiOf({"chr1", "EBV"}), candidates, std::nullopt},
        ResolveCase{"letter case differs", {"chr1", "chrebv"}, faiOf({"chr1", "chrebv"}), candidates, std::nullopt},
        ResolveCase{"version suffix differs", {"NC_007605"}, faiOf({"NC_007605"}), candidates, std::nullopt},
        ResolveCase{
            "crlf fai", {"chr1", "chrEBV"}, faiOf({"chr1", "chrEBV"}, "\r\n"), candidates, QStringLiteral("chrEBV")},
        ResolveCase{"cr fai", {"chr1", "EBV"}, faiOf({"chr1", "EBV"}, "\r"), candidates, QStringLiteral("EBV")},
        ResolveCase{"fai not utf8", {"chr1", "chrEBV"}, faiOf({"chrEBV"}) + "\xff\xfe\t1\n", candidates, std::nullopt},
        ResolveCase{"empty candidates", {"chrEBV"}, faiOf({"chrEBV"}), {}, std::nullopt}),
    test::NamedCase{});

TEST(EBVContigNames, FirstColumnOfEveryLineAtAnyLineBreak)
{
    const QSet<QString> names = ebv::firstColumnNames(
        u"chr1\t248956422\t1\t0\n\n*\t0\t0\t12\r\nEBV\u2028plain line\u0085chrEBV\t171823\t0\t0\f");
    EXPECT_EQ(names, (QSet<QString>{"chr1", "*", "EBV", "plain line", "chrEBV"}));
    EXPECT_TRUE(ebv::firstColumnNames(u"").isEmpty());
}

TEST(EBVContigNames, IdxstatsListsUnplacedLineAndEveryHeaderContig)
{
    if (samtools().isEmpty())
        GTEST_SKIP() << "samtools not installed";
    test::TestRoot root;
    bool started = false;
    const ebv::AlignmentContigs contigs =
        ebv::alignmentContigNames(samtools(), makeBAM(root, {"chr1", "chrEBV"}), CancellationToken::none(),
                                  [&](const std::shared_ptr<ChildProcess>&) { started = true; });
    EXPECT_TRUE(started); // the caller can bind the run to its operation
    EXPECT_EQ(contigs.names, (QSet<QString>{"chr1", "chrEBV", "*"}));
    EXPECT_EQ(contigs.warning, std::nullopt);
}

TEST(EBVContigNames, FailingSamtoolsGivesOneWarningWithItsErrorText)
{
    if (samtools().isEmpty())
        GTEST_SKIP() << "samtools not installed";
    test::TestRoot root;
    const QString bam = root.writeFile(QStringLiteral("work/in.bam"), "chrEBV\t1000\t1\t0\nnot a BAM\n");
    const ebv::Resolution resolution =
        ebv::resolve(samtools(), bam, makeReference(root, faiOf({"chrEBV"})), candidates, CancellationToken::none());
    EXPECT_EQ(resolution.contig, std::nullopt);
    ASSERT_TRUE(resolution.warning);
    EXPECT_TRUE(resolution.warning->startsWith(QString::fromUtf16(ebv::warningPrefix)));
    EXPECT_GT(resolution.warning->size(), QString::fromUtf16(ebv::warningPrefix).size()) << "samtools' error text";
}

TEST(EBVContigNames, ToolThatDoesNotStartGivesWarningWithDescription)
{
    test::TestRoot root;
    const ebv::Resolution resolution =
        ebv::resolve(root.file(QStringLiteral("missing/samtools")), root.file(QStringLiteral("in.bam")),
                     makeReference(root, faiOf({"chrEBV"})), candidates, CancellationToken::none());
    EXPECT_EQ(resolution.contig, std::nullopt);
    ASSERT_TRUE(resolution.warning);
    EXPECT_TRUE(resolution.warning->startsWith(QString::fromUtf16(ebv::warningPrefix)));
}

TEST(EBVContigNames, CancelWhileSamtoolsRunsThrowsWithoutWarning)
{
    test::TestRoot root;
    const QString standIn =
        root.writeFile(QStringLiteral("bin/samtools"), "#!/bin/sh\nsleep 60\n", /*executable=*/true);
    CancellationToken token;
    EXPECT_THROW(ebv::resolve(standIn, root.file(QStringLiteral("in.bam")), makeReference(root, faiOf({"chrEBV"})),
                              candidates, token, [&](const std::shared_ptr<ChildProcess>&) { token.cancel(); }),
                 CancellationError);
}

TEST(EBVContigNames, ReferenceIndexThatIsSpecialOrMissingHasNoNames)
{
    test::TestRoot root;
    const QString reference = root.writeFile(QStringLiteral("work/ref.fa"), ">x\nA\n");
    EXPECT_TRUE(ebv::referenceContigNames(reference).isEmpty());
    ASSERT_EQ(::mkfifo(QFile::encodeName(ebv::faiPath(reference)).constData(), 0600), 0);
    EXPECT_TRUE(ebv::referenceContigNames(reference).isEmpty()); // a FIFO must not hang
    const QString gz = root.writeFile(QStringLiteral("work/ref.fa.gz"), "");
    root.writeFile(QStringLiteral("work/ref.fa.gz.fai"), faiOf({"chrEBV"}));
    EXPECT_EQ(ebv::referenceContigNames(gz), QSet<QString>{"chrEBV"});
}

} // namespace
} // namespace veltor
